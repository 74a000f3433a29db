#include "Services/Downloads/InPageDownloadName.h"

#include <gtest/gtest.h>

using namespace ombrel;

TEST(InPageDownloadName, APageNamesItsFileOrItIsADownloadOfItsMediaType) {
    struct Case {
        const char* suggested;
        const char* address;
        const char* mediaType;
        const char* expected;
    };
    const Case cases[] = {
        // The engine's name made from the address is no name of the page's.
        {"download", "data:text/plain,hello%20world%0A", "text/plain", "download.txt"},
        {"pdf;base64,JVBERi0xLjQK.pdf", "data:application/pdf;base64,JVBERi0xLjQK", "application/pdf", "download.pdf"},
        {"4f1c-99", "blob:https://site.example/4f1c-99", "image/jpeg", "download.jpg"},
        // A name the page gave: its last component, the extension added only without a dot.
        {"b.txt", "data:text/plain;charset=utf-8,caf%C3%A9", "text/plain;charset=utf-8", "b.txt"},
        {"chart", "blob:https://site.example/4f1c", "image/PNG", "chart.png"},
        {"scan.final", "blob:https://site.example/4f1c", "text/plain", "scan.final"},
        {"../../etc/report", "blob:https://site.example/4f1c", "application/pdf", "report.pdf"},
        {"a\\b\\notes", "blob:https://site.example/4f1c", "text/plain", "notes.txt"},
        {"plain", "data:text/plain,plain%20text", "text/plain", "plain.txt"},
        // No name at all, or one that names no file.
        {"", "data:,hello", "", "download.txt"},
        {"..", "blob:https://site.example/4f1c", "application/x-unknown", "download.bin"},
        {".", "data:image/svg+xml;utf8,<svg/>", "", "download.svg"},
        // Without a type from the engine, the one the data address declares (RFC 2397).
        {"photo", "data:IMAGE/WEBP;base64,UklGRg==", "", "photo.webp"},
        {"photo", "data:;base64,UklGRg==", "", "photo.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.suggested) + " | " + c.address);
        const auto address = Url::parse(c.address);
        ASSERT_TRUE(address) << "the test's address reads as an address";
        EXPECT_EQ(in_page_download::fileName(c.suggested, *address, c.mediaType), c.expected);
    }
}

TEST(InPageDownloadName, OnlyBlobAndDataAddressesHoldTheFileItself) {
    EXPECT_TRUE(in_page_download::isInPageAddress(*Url::parse("blob:https://site.example/4f1c")));
    EXPECT_TRUE(in_page_download::isInPageAddress(*Url::parse("DATA:text/plain,x")));
    EXPECT_FALSE(in_page_download::isInPageAddress(*Url::parse("https://site.example/file.pdf")));
    EXPECT_EQ(in_page_download::extensionForMediaType(" Application/PDF ; name=x"), "pdf");
    EXPECT_EQ(in_page_download::extensionForMediaType(""), "bin");
}
