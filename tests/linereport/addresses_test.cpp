// Which --database addresses are a PostgreSQL server: those libpq takes.
#include <gtest/gtest.h>

#include <string>

#include "database.h"

namespace {

// Checks linereport::IsServer against a table: each row pairs an address with the answer expected,
// and one parameterized test compares the two. URIs and strings of known keywords count as
// servers. File names and paths do not, even with an equals sign in them, and neither does an
// empty address.
struct AddressCase {
    const char* name;
    std::string address;
    bool server;
};

// GoogleTest finds this overload through the argument's namespace and prints the case by its name;
// without it a failure would show the struct's raw bytes.
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

class Addresses : public testing::TestWithParam<AddressCase> {};

TEST_P(Addresses, AreServersWhenLibpqTakesThem) {
    EXPECT_EQ(linereport::IsServer(GetParam().address), GetParam().server) << GetParam().address;
}

// GoogleTest needs these names unique and made of letters and digits, as they become part of the
// test names.
INSTANTIATE_TEST_SUITE_P(
    Databases, Addresses,
    testing::Values(AddressCase{"Uri", "postgresql://qa@dbhost:5432/line1", true},
                    AddressCase{"ShortUri", "postgres://qa@dbhost/line1", true},
                    AddressCase{"KeyValue", "host=127.0.0.1 port=55432 dbname=line1 user=qa", true},
                    AddressCase{"OneKey", "dbname=line1", true},
                    AddressCase{"QuotedValue", "host=dbhost password='a b'", true},
                    AddressCase{"SqliteFile", "linereport.db", false},
                    AddressCase{"SqlitePath", "/var/lib/qa/line 1.db", false},
                    // An equals sign that names no keyword of libpq is part of a file name.
                    AddressCase{"EqualsInAFileName", "line=1.db", false},
                    AddressCase{"EqualsInAFolder", "/srv/run=3/line.db", false},
                    AddressCase{"KnownKeyAndAnUnknownOne", "host=dbhost colour=red", false},
                    AddressCase{"Empty", "", false}),
    [](const testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

}  // namespace
