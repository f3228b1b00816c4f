// Value conversion both ways, placeholders, and the answers of execute and
// select, against a real encrypted database.
#include "sql_fixture.h"

#include "lib/text.h"
#include "sql/wrapper/values.h"

#include <cmath>
#include <limits>

namespace qm::sql::testing {
namespace {

// Pushes JSON values through the bridge into SQLite and reads them back, checking both what was
// stored and what is answered. The fixture opens a database and makes table v, whose columns
// differ in type affinity, and round_trip sends one value through one of them. Later tests make
// their own tables for placeholders, row objects, execute's two numbers, error texts and texts of
// several statements. Answers and errors are compared literally, so a change of wording or number
// form in the bridge fails here. The UTF-8 test calls the validity check directly and needs no
// database.
class ValuesTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        db = open();
        // The declared types decide what SQLite does with a bound value. INTEGER and NUMERIC turn
        // a whole float such as 5.0 into the integer 5, and TEXT turns it into '5.0'. BLOB and the
        // untyped x keep it as it was bound.
        exec(db, "CREATE TABLE v (i INTEGER, t TEXT, r REAL, n NUMERIC, b BLOB, x)");
    }
    // Inserts one value into column `col` and answers it read back with its
    // storage class.
    std::pair<Json, std::string> round_trip(const std::string& col, const Json& value) {
        // The read below has no WHERE, so the table must hold only the new row.
        exec(db, "DELETE FROM v");
        // A column name can't be bound, so it is pasted into the text, and only the value goes
        // through the placeholder. Wrapping the value in an array makes a list such as [1,"two"]
        // count as one value and not as two.
        exec(db, "INSERT INTO v (" + col + ") VALUES (?)", Json::array({value}));
        const Json r = rows(db, "SELECT " + col + " AS val, typeof(" + col + ") AS ty FROM v");
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so don't
        // compile in a function that answers one.
        EXPECT_EQ(r.size(), 1u);
        return {r[0]["val"], r[0]["ty"].get<std::string>()};
    }
    std::string db;
};

// A JSON number is bound as a float, and the column's affinity then decides its form: 5 goes in as
// 5.0 and ends as integer 5 in i, as text "5.0" in t and as real 5.0 in x. Booleans, objects and
// lists are bound as text, which is why true comes back as the string "true" and an empty list as
// "[]".
TEST_F(ValuesTest, BindsEachJsonTypeByTheBindingTable) {
    struct Case {
        const char* what;
        std::string column;
        Json value;
        Json back;
        std::string storage;
    };
    const Case cases[] = {
        {"null", "i", nullptr, nullptr, "null"},
        {"a string", "t", "héllo ✓", "héllo ✓", "text"},
        {"an empty string", "t", "", "", "text"},
        {"a string with a NUL", "t", std::string("a\0b", 3), std::string("a\0b", 3), "text"},
        {"5 into integer affinity", "i", 5, 5, "integer"},
        {"5 into text affinity (bound as the float 5.0)", "t", 5, "5.0", "text"},
        {"5 into no affinity", "x", 5, 5.0, "real"},
        {"-7 into integer affinity", "i", -7, -7, "integer"},
        {"1.5 into real affinity", "r", 1.5, 1.5, "real"},
        {"true into integer affinity stays the word", "i", true, "true", "text"},
        {"false into numeric affinity", "n", false, "false", "text"},
        {"an object, keys sorted", "t", Json::parse(R"({"b":1,"a":2})"), R"({"a":2,"b":1})", "text"},
        {"a nested list", "x", Json::parse(R"([1,"two",[3],{"z":null,"y":true}])"),
         R"([1,"two",[3],{"y":true,"z":null}])", "text"},
        {"an empty list", "b", Json::array(), "[]", "text"},
    };
    for (const auto& c : cases) {
        const auto [back, storage] = round_trip(c.column, c.value);
        EXPECT_EQ(back, c.back) << c.what;
        // JSON numbers 5 and 5.0 compare equal, so the value alone can't tell an integer from a
        // real. The storage class does.
        EXPECT_EQ(storage, c.storage) << c.what;
    }
}

TEST_F(ValuesTest, IntegersBeyondTwoToThe53) {
    // Read: an INTEGER comes back as the exact signed 64-bit integer.
    const Json r = rows(db,
                        "SELECT 9007199254740993 AS above, -9007199254740993 AS below, 9223372036854775807 AS max, "
                        "-9223372036854775808 AS min");
    // 9007199254740993 is 2^53 + 1, the first whole number a double can't hold. Had the read gone
    // through a double, it would end in 992.
    EXPECT_EQ(r[0]["above"].get<std::int64_t>(), 9007199254740993LL);
    EXPECT_EQ(r[0]["below"].get<std::int64_t>(), -9007199254740993LL);
    EXPECT_EQ(r[0]["max"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(r[0]["min"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    // The written form matters too: plain digits, with no exponent or decimal point.
    EXPECT_EQ(r[0]["above"].dump(), "9007199254740993");

    // Bound: every JSON number goes in as a 64-bit float, so one past 2^53
    // becomes 2^53.
    const auto [back, storage] = round_trip("i", Json::parse("9007199254740993"));
    EXPECT_EQ(storage, "integer");
    // 2^53 + 1 lies halfway between the doubles 2^53 and 2^53 + 2, and the tie goes to the even
    // one, 2^53. That float is whole, so the INTEGER column stores it as an integer.
    EXPECT_EQ(back.get<std::int64_t>(), 9007199254740992LL);
    // The untyped column applies no conversion, so the same rounding shows here as a real.
    const auto [neg, neg_storage] = round_trip("x", Json::parse("-9007199254740993"));
    EXPECT_EQ(neg_storage, "real");
    EXPECT_EQ(neg.get<double>(), -9007199254740992.0);
}

// SQLite lets a column hold a value of another type when affinity can't convert it. A decoder that
// trusted the declared type would misread 'text in int' in i, or the integer 7 in the BLOB column.
TEST_F(ValuesTest, DecodesByStorageClassNotDeclaredType) {
    exec(db, "INSERT INTO v (i, t, r, b) VALUES ('text in int', 42, 'x', 7)");
    const Json r = rows(db, "SELECT i, t, r, b FROM v");
    EXPECT_EQ(r[0]["i"], "text in int");
    EXPECT_EQ(r[0]["t"], "42");  // text affinity turned 42 into text
    EXPECT_EQ(r[0]["r"], "x");
    EXPECT_EQ(r[0]["b"], 7);
}

// Blobs come back as lists of byte numbers from 0 to 255. JSON has no infinity, so 1e999, which
// overflows a double, reads as null. CAST to TEXT relabels the bytes without checking them, which
// is how invalid UTF-8 gets as far as the decoder. The caller can't tell such a null from a stored
// NULL.
TEST_F(ValuesTest, BlobsInfinitiesAndInvalidText) {
    struct Case {
        const char* expr;
        Json expect;
    };
    const Case cases[] = {
        {"x'00FF'", Json::array({0, 255})},
        {"x''", Json::array()},
        {"zeroblob(3)", Json::array({0, 0, 0})},
        {"1e999", nullptr},
        {"-1e999", nullptr},
        {"CAST(x'C328' AS TEXT)", nullptr},        // a lead byte without its continuation
        {"CAST(x'EDA080' AS TEXT)", nullptr},      // a UTF-16 surrogate
        {"CAST(x'C0AF' AS TEXT)", nullptr},        // an overlong "/"
        {"CAST(x'F4908080' AS TEXT)", nullptr},    // above U+10FFFF
        {"CAST(x'E282AC' AS TEXT)", "\xE2\x82\xAC"},  // "€" is fine
        {"NULL", nullptr},
        {"0.25", 0.25},
    };
    for (const auto& c : cases) {
        const Json r = rows(db, std::string("SELECT ") + c.expr + " AS val");
        ASSERT_EQ(r.size(), 1u) << c.expr;
        EXPECT_EQ(r[0]["val"], c.expect) << c.expr;
    }
    // Stored rather than computed: the same rules apply.
    exec(db, "INSERT INTO v (r, b, t) VALUES (1e999, x'0102', CAST(x'FF' AS TEXT))");
    const Json r = rows(db, "SELECT r, b, t FROM v");
    EXPECT_TRUE(r[0]["r"].is_null());
    EXPECT_EQ(r[0]["b"], Json::array({1, 2}));
    EXPECT_TRUE(r[0]["t"].is_null());
}

// Text values become null exactly when they are not strict UTF-8.
TEST(Utf8Test, TheDecodingRuleAcceptsStrictUtf8Only) {
    // U+FFFD must pass although decoders often put it in place of broken bytes: a text that really
    // holds it is valid. A check that decoded first and then searched for U+FFFD would wrongly
    // refuse it.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xD8\xA7\xD8\xB1\xD8\xAF\xD9\x88", true},  // Urdu letters
        {"\xF0\x9F\x98\x80", true},                  // U+1F600
        {"\xF4\x8F\xBF\xBF", true},                  // U+10FFFF
        {"\xEF\xBF\xBD", true},                      // U+FFFD
        {"\x80", false},
        {"\xC1\xBF", false},
        {"\xE0\x80\xAF", false},
        {"\xED\xBF\xBF", false},
        {"\xF0\x80\x80\xAF", false},
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},
        {"ok\xFF", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(qm::is_valid_utf8(text), ok) << ::testing::PrintToString(text);
}

// Values are matched by the number written in the placeholder. For SQLite $2 is just a name, given
// its index by order of appearance, so in "SELECT $2 AS a, $1 AS b" the parameter $2 has index 1.
// Binding by index would swap the two answers. Too many or too few values are no error.
TEST_F(ValuesTest, PlaceholderRules) {
    struct Case {
        const char* what;
        std::string sql;
        Json values;
        Json expect;  // the single row
    };
    const Case cases[] = {
        {"no values, no placeholders", "SELECT 1 AS a", Json::array(), {{"a", 1}}},
        {"extra values are ignored", "SELECT ? AS a", Json::array({"x", "y", "z"}), {{"a", "x"}}},
        {"missing values read as NULL", "SELECT ? AS a, ? AS b", Json::array({"x"}), {{"a", "x"}, {"b", nullptr}}},
        {"bare placeholders in order", "SELECT ? AS a, ? AS b, ? AS c", Json::array({"1", "2", "3"}),
         {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"numbered, repeated", "SELECT ?2 AS a, ?1 AS b, ?2 AS c", Json::array({"one", "two"}),
         {{"a", "two"}, {"b", "one"}, {"c", "two"}}},
        {"dollar numbers", "SELECT $2 AS a, $1 AS b", Json::array({"one", "two"}), {{"a", "two"}, {"b", "one"}}},
        {"a number past the end reads as NULL", "SELECT ?1 AS a, ?3 AS b, ?2 AS c", Json::array({"one", "two"}),
         {{"a", "one"}, {"b", nullptr}, {"c", "two"}}},
    };
    for (const auto& c : cases) {
        const Json r = rows(db, c.sql, c.values);
        ASSERT_EQ(r.size(), 1u) << c.what;
        EXPECT_EQ(r[0], c.expect) << c.what;
    }
}

// The text for : and @ names keeps the sign, while the one for $ names drops it, so $x1 is
// reported as x1. A valid ? earlier in the same statement doesn't help.
TEST_F(ValuesTest, UnsupportedPlaceholdersFailWithTheirTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {"SELECT :name", "encountered unexpected or invalid data: unsupported SQL parameter format: :name"},
        {"SELECT @who", "encountered unexpected or invalid data: unsupported SQL parameter format: @who"},
        {"SELECT $abc",
         "encountered unexpected or invalid data: parameters with non-integer names are not currently supported: abc"},
        {"SELECT ?, $x1",
         "encountered unexpected or invalid data: parameters with non-integer names are not currently supported: x1"},
    };
    for (const auto& [sql, text] : cases) {
        EXPECT_EQ(error_of([&] { rows(db, sql, Json::array({1, 2})); }), text) << sql;
        // Select and execute must refuse with the same text.
        EXPECT_EQ(error_of([&] { exec(db, sql, Json::array({1, 2})); }), text) << sql;
    }
}

TEST_F(ValuesTest, ACachedStatementForgetsTheValuesOfItsLastRun) {
    const std::string sql = "SELECT ? AS a, ? AS b";
    EXPECT_EQ(rows(db, sql, Json::array({"x", "y"}))[0], Json({{"a", "x"}, {"b", "y"}}));
    // SQLite keeps bindings when a statement is reset. Unless they are cleared between runs, b
    // would still answer "y" here.
    EXPECT_EQ(rows(db, sql, Json::array({"z"}))[0], Json({{"a", "z"}, {"b", nullptr}}));
}

TEST_F(ValuesTest, RowObjectsKeepOneKeyPerNameWithTheLastValue) {
    exec(db, "CREATE TABLE a (id INTEGER, name TEXT)");
    exec(db, "CREATE TABLE b (id INTEGER, a_id INTEGER)");
    exec(db, "INSERT INTO a VALUES (1, 'first')");
    exec(db, "INSERT INTO b VALUES (77, 1)");
    // The two ids differ, 1 in a and 77 in b, so the answer shows which one won.
    const Json r = rows(db, "SELECT a.id, a.name, b.id FROM a JOIN b ON b.a_id = a.id");
    ASSERT_EQ(r.size(), 1u);
    // Comparing the dumped text checks the order of the keys as well as their values.
    EXPECT_EQ(r[0].dump(), R"({"id":77,"name":"first"})");  // "id" where the first of them stood
    // Keys in column order, not sorted.
    EXPECT_EQ(rows(db, "SELECT 1 AS z, 2 AS a, 3 AS m")[0].dump(), R"({"z":1,"a":2,"m":3})");
    // Names as SQLite gives them: AS names, and the expression's text.
    const Json e = rows(db, "SELECT 1 + 1, id AS renamed FROM a");
    EXPECT_EQ(e[0], Json({{"1 + 1", 2}, {"renamed", 1}}));
}

TEST_F(ValuesTest, SelectAnswersEveryRowInOrder) {
    exec(db, "CREATE TABLE n (k INTEGER)");
    exec(db, "WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < 500) INSERT INTO n SELECT k FROM c");
    const Json r = rows(db, "SELECT k FROM n ORDER BY k DESC");
    ASSERT_EQ(r.size(), 500u);
    // Rows run from 500 at index 0 down to 1 at index 499, the reverse of how they were inserted.
    for (std::size_t i = 0; i < r.size(); ++i) ASSERT_EQ(r[i]["k"].get<int>(), static_cast<int>(500 - i));
    // No rows is an empty list, not null.
    EXPECT_EQ(rows(db, "SELECT k FROM n WHERE k < 0"), Json::array());
}

// Execute answers the number of changed rows, then the last inserted rowid. SQLite keeps both per
// connection, so the expectations build on each other and the order of the calls matters.
TEST_F(ValuesTest, ExecuteAnswersChangesAndLastInsertId) {
    exec(db, "CREATE TABLE e (id INTEGER PRIMARY KEY, v TEXT UNIQUE)");
    // Every statement here runs on the one connection the pool keeps idle.
    EXPECT_EQ(exec(db, "INSERT INTO e (v) VALUES ('a'), ('b'), ('c')"), Json::array({3, 3}));
    EXPECT_EQ(exec(db, "UPDATE e SET v = v || '!' WHERE id >= 2"), Json::array({2, 3}));
    // An update that matches nothing sets the count to 0 but leaves the last rowid at 3.
    EXPECT_EQ(exec(db, "UPDATE e SET v = 'none' WHERE id = 99"), Json::array({0, 3}));
    EXPECT_EQ(exec(db, "INSERT INTO e (id, v) VALUES (10, 'ten')"), Json::array({1, 10}));
    // Statements that change no rows leave both numbers as they were.
    EXPECT_EQ(exec(db, "SELECT * FROM e"), Json::array({1, 10}));
    EXPECT_EQ(exec(db, "CREATE TABLE f (x)"), Json::array({1, 10}));
    // Four rows go: the three inserted together and the one with id 10. A delete doesn't move the
    // last rowid.
    EXPECT_EQ(exec(db, "DELETE FROM e"), Json::array({4, 10}));
}

TEST_F(ValuesTest, EngineErrorsPassThroughUnchanged) {
    exec(db, "CREATE TABLE u (code TEXT UNIQUE, n INTEGER NOT NULL)");
    exec(db, "INSERT INTO u VALUES ('A', 1)");
    // The codes are SQLite's extended ones, which carry the primary code in the low byte: 2067 is
    // 8 * 256 + 19, and 19 is the general constraint failure.
    const std::pair<std::string, std::string> cases[] = {
        {"INSERT INTO u VALUES ('A', 2)", "error returned from database: (code: 2067) UNIQUE constraint failed: u.code"},
        {"INSERT INTO u VALUES ('B', NULL)", "error returned from database: (code: 1299) NOT NULL constraint failed: u.n"},
        {"SELECT * FROM x", "error returned from database: (code: 1) no such table: x"},
        {"SELECT nope FROM u", "error returned from database: (code: 1) no such column: nope"},
        {"SELEC 1", "error returned from database: (code: 1) near \"SELEC\": syntax error"},
        {"ALTER TABLE u ADD COLUMN n INTEGER", "error returned from database: (code: 1) duplicate column name: n"},
    };
    for (const auto& [sql, text] : cases) EXPECT_EQ(error_of([&] { exec(db, sql); }), text) << sql;
}

// The answer describes the last statement and is not a sum: two inserts ran, yet the count is 1,
// with rowid 2.
TEST_F(ValuesTest, ATextOfSeveralStatementsRunsThemAll) {
    // Each statement is prepared after the one before has run, so later ones
    // may use what earlier ones created; bare values are taken in turn.
    EXPECT_EQ(exec(db, "CREATE TABLE m (x); INSERT INTO m VALUES (?); INSERT INTO m VALUES (?);",
                   Json::array({"first", "second"})),
              Json::array({1, 2}));
    EXPECT_EQ(rows(db, "SELECT x FROM m ORDER BY rowid"), Json::parse(R"([{"x":"first"},{"x":"second"}])"));
    // A failure stops the text; what ran before it stays (each statement
    // commits by itself outside a transaction).
    EXPECT_NE(error_of([&] { exec(db, "INSERT INTO m VALUES ('third'); INSERT INTO nowhere VALUES (1)"); }), "");
    EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM m")[0]["n"], 3);
    // A text left inside a transaction does not keep its connection in it.
    exec(db, "BEGIN; INSERT INTO m VALUES ('uncommitted')");
    EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM m")[0]["n"], 3);
    // Rowid 4 follows the three rows that stayed. The uncommitted row was rolled back and its
    // rowid is free again.
    EXPECT_EQ(exec(db, "INSERT INTO m VALUES ('after')"), Json::array({1, 4}));
    // Blanks and comments alone are no statement.
    EXPECT_EQ(rows(db, "  -- nothing here\n"), Json::array());
    EXPECT_EQ(rows(db, "SELECT 1 AS a; -- trailing comment"), Json::parse(R"([{"a":1}])"));
}

TEST_F(ValuesTest, ATextWithANulCharacterIsRefused) {
    // SQLite would stop reading at the NUL and silently skip the rest.
    exec(db, "CREATE TABLE z (x)");
    const char raw[] = "INSERT INTO z VALUES (1)\0; DROP TABLE z";
    // The length is given because building from the pointer alone would stop at the inner NUL. The
    // 1 taken off is the NUL that ends the literal.
    const std::string sql(raw, sizeof raw - 1);
    EXPECT_EQ(error_of([&] { exec(db, sql); }),
              "encountered unexpected or invalid data: the statement text holds a NUL character");
    // Zero rows shows that the text was refused as a whole: even the complete INSERT before the
    // NUL did not run.
    EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM z")[0]["n"], 0);
}

}  // namespace
}  // namespace qm::sql::testing
