#include "Platform/BlasLibrary.h"

#include <gtest/gtest.h>

#include <link.h>

#include <string>
#include <vector>

using namespace ombrel::platform;

namespace {

/// The libraries the running binary names for the dynamic linker to load at its start.
std::vector<std::string> librariesLoadedAtStart() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) -> int {
            const ElfW(Dyn)* dynamic = nullptr;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
                    dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            if (!dynamic) return 1;
            const char* strings = nullptr;
            for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d)
                if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
            for (const ElfW(Dyn)* d = dynamic; strings && d->d_tag != DT_NULL; ++d)
                if (d->d_tag == DT_NEEDED) static_cast<std::vector<std::string>*>(out)->push_back(strings + d->d_un.d_val);
            return 1;  // the first object is the program itself
        },
        &names);
    return names;
}

}  // namespace

TEST(BlasLibrary, OpensTheFirstUsableFileAndSaysWhyOthersWereRefused) {
    struct Case {
        std::vector<std::string> names;
        bool opens;
        std::vector<std::string> inError;
    };
    const Case cases[] = {
        {BlasLibrary::standardNames(), true, {}},
        {{"libombrel-no-such-blas.so.9"}, false, {"OpenBLAS", "libombrel-no-such-blas.so.9"}},
        // A library that loads but is not BLAS.
        {{"libm.so.6"}, false, {"libm.so.6: lacks cblas_sgemm, cblas_sgemv, openblas_get_corename"}},
        {{"libombrel-no-such-blas.so.9", "libm.so.6", BlasLibrary::standardNames().front()}, true, {}},
        {{}, false, {"OpenBLAS"}},
    };
    for (const Case& c : cases) {
        const BlasLibrary::Loaded loaded = BlasLibrary::load(c.names);
        const std::string label = c.names.empty() ? "(none)" : c.names.back();
        ASSERT_EQ(loaded.library != nullptr, c.opens) << label << ": " << loaded.error;
        for (const auto& part : c.inError) EXPECT_NE(loaded.error.find(part), std::string::npos) << loaded.error;
        if (!loaded.library) continue;
        EXPECT_TRUE(loaded.error.empty());
        // [1 2; 3 4] · [5 6; 7 8]ᵀ
        const float a[] = {1, 2, 3, 4}, b[] = {5, 6, 7, 8};
        float out[4] = {};
        loaded.library->sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, 2, 2, 2, 1.0f, a, 2, b, 2, 0.0f, out, 2);
        EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{17, 23, 39, 53})) << label;
    }
}

// The dynamic linker loads neither the matrix library nor the network library at the
// start (this binary links the same platform layer as the program): the first window
// needs neither, and each is a few thousand symbol look-ups and libraries of its own.
TEST(BlasLibrary, IsNotLoadedByTheDynamicLinkerAtTheStart) {
    const auto names = librariesLoadedAtStart();
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        EXPECT_EQ(name.find("openblas"), std::string::npos) << name;
        EXPECT_EQ(name.find("gfortran"), std::string::npos) << name;
        EXPECT_EQ(name.find("libcurl"), std::string::npos) << name;
    }
}
