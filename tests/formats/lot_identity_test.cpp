/*
 * Checks the two strings made from a typed lot, its identity and its file stem, with a shared
 * table of cases, with look-alike texts and with texts at the length limit. Each result goes into
 * a caller's buffer of kLotStemBytes.
 */
#include "formats/lot_identity.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/lot_identities.h"

namespace {

TEST(LotIdentity, EachTypedLotIsItsLot) {
    for (const LotIdentityCase& c : kLotIdentities) {
        char identity[kLotStemBytes];
        char stem[kLotStemBytes];
        LotIdentity(c.typed, identity);
        LotFileStem(c.typed, stem);
        EXPECT_STREQ(identity, c.identity) << "'" << c.typed << "'";
        EXPECT_STREQ(stem, c.stem) << "'" << c.typed << "'";
    }
}

TEST(LotIdentity, DifferentTextsStayDifferentLots) {
    // One to one: escaping never makes two texts one lot (but for their case).
    const char* lots[] = {"A/B",  "A%2FB", "A%2F",  "A:B",       "A_B",        "%4CASTFILE",
                          "LAST", "FILE",  "",      "LASTFILE.", "LASTFILE X", "\x01",
                          "%01",  "\x7f",  "%",     "%25",       "%%%%%%%%%%%%%%%%"};
    // The set copies each identity, as the buffer is new on every pass; insert reports false for
    // one already there. A/B and A%2FB would meet if the slash were escaped but the percent sign
    // were not.
    std::set<std::string> identities;
    for (const char* lot : lots) {
        char identity[kLotStemBytes];
        LotIdentity(lot, identity);
        EXPECT_TRUE(identities.insert(identity).second) << "'" << lot << "' is " << identity;
    }
}

TEST(LotIdentity, ReadsNoMoreThanTheFormHolds) {
    char lot[kLotTextMax + 4] = "ABCDEFGHIJKLMNOPQRS";  // longer than any field
    char identity[kLotStemBytes];
    LotIdentity(lot, identity);
    EXPECT_STREQ(identity, "ABCDEFGHIJKLMNOP");
    char full[kLotTextMax + 1];
    for (int i = 0; i < kLotTextMax; ++i) full[i] = '%';
    full[kLotTextMax] = '\0';
    LotIdentity(full, identity);
    // The longest result: each percent sign grows to three characters.
    EXPECT_EQ(std::string(identity).size(), std::size_t(3 * kLotTextMax));
}

}  // namespace
