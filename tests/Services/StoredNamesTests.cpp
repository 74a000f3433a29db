/*
 * Fixes the exact words for permission states and credential kinds as text, so that renaming an
 * enumerator cannot change a word unnoticed.
 */
#include "Services/GeolocationBridge.h"
#include "Services/SecureStorageService.h"

#include <gtest/gtest.h>

#include <string>

using namespace ombrel;

// The words pages and the secret store are given for a permission's state and a
// credential's kind.
TEST(StoredNames, PermissionStatesAndCredentialKindsKeepTheirWords) {
    // Wrapping the result in std::string makes EXPECT_EQ compare characters; two plain C strings
    // would be compared by address.
    EXPECT_EQ(std::string(GeolocationBridge::toString(GeolocationBridge::PermissionState::granted)), "granted");
    EXPECT_EQ(std::string(GeolocationBridge::toString(GeolocationBridge::PermissionState::denied)), "denied");
    EXPECT_EQ(std::string(GeolocationBridge::toString(GeolocationBridge::PermissionState::prompt)), "prompt");
    EXPECT_EQ(std::string(autofillCredentialTypeName(AutofillCredentialType::password)), "password");
    EXPECT_EQ(std::string(autofillCredentialTypeName(AutofillCredentialType::creditCard)), "creditCard");
    EXPECT_EQ(std::string(autofillCredentialTypeName(AutofillCredentialType::address)), "address");
}
