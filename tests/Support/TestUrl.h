#pragma once

#include <string>

#include <gtest/gtest.h>

#include "Platform/Url.h"

namespace ombrel::test {

/// The URL a test writes as text; text that does not parse fails the test.
inline Url url(const std::string& text) {
    auto parsed = Url::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : Url();
}

}  // namespace ombrel::test
