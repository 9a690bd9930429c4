/*
 * Exercises the SQLite wrapper directly on a temporary database file. Values bound through run
 * come back with their type and bytes intact, and errors carry SQLite's own message text. A
 * Transaction rolls back whatever it did not commit, including a commit that SQLite refuses.
 */
#include <gtest/gtest.h>

#include "store/sqlite.hpp"
#include "test_support_store.hpp"

namespace zest::store::test {
namespace {

class SqliteWrapper : public ::testing::Test {
 protected:
  void SetUp() override {
    // The optional lets the connection be built only after open has been checked.
    auto opened = Connection::open(dir_.db(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    connection_.emplace(std::move(*opened));
    // The columns of t have no declared type, so each cell keeps the storage class of whatever was
    // bound to it.
    ASSERT_TRUE(connection_->exec("CREATE TABLE t (a, b)"));
  }

  // Queries by the database path rather than through connection_; cells come back as text, as the
  // expected rows show.
  std::vector<Row> rows() { return raw_query(dir_.db(), "SELECT a, b FROM t ORDER BY rowid"); }

  TempDir dir_;
  std::optional<Connection> connection_;
};

TEST_F(SqliteWrapper, BoundValuesComeBackUnchanged) {
  // Three bytes with a NUL in the middle, which only round-trip if the text is bound and read by
  // length rather than as a C string.
  const std::string with_nul("a\0b", 3);
  ASSERT_TRUE(connection_->run("INSERT INTO t VALUES (?1, ?2)", with_nul, std::int64_t{-7}));
  // An empty string binds as text and nullptr as SQL NULL; the reads below tell the two apart.
  ASSERT_TRUE(connection_->run("INSERT INTO t VALUES (?1, ?2)", std::string(), nullptr));
  ASSERT_TRUE(connection_->run("INSERT INTO t VALUES (?1, ?2)", std::optional<std::string>("set"),
                               std::optional<std::string>()));
  // true binds as the integer 1, which column_int reads back below.
  ASSERT_TRUE(connection_->run("INSERT INTO t VALUES (?1, ?2)", true, "literal"));

  auto select = connection_->prepare("SELECT a, b FROM t ORDER BY rowid");
  ASSERT_TRUE(select.has_value());
  ASSERT_EQ(select->step(), Result<bool>(true));
  EXPECT_EQ(select->column_text(0), with_nul);
  EXPECT_EQ(select->column_int(1), -7);
  ASSERT_EQ(select->step(), Result<bool>(true));
  EXPECT_EQ(select->column_optional_text(0), std::optional<std::string>("")) << "an empty string is not NULL";
  EXPECT_TRUE(select->column_is_null(1));
  ASSERT_EQ(select->step(), Result<bool>(true));
  EXPECT_EQ(select->column_optional_text(0), std::optional<std::string>("set"));
  EXPECT_EQ(select->column_optional_text(1), std::nullopt);
  ASSERT_EQ(select->step(), Result<bool>(true));
  EXPECT_EQ(select->column_int(0), 1);
  EXPECT_EQ(select->column_text(1), "literal");
  EXPECT_EQ(select->step(), Result<bool>(false));
}

TEST_F(SqliteWrapper, ErrorsCarrySqliteOwnMessage) {
  auto bad_sql = connection_->prepare("SELEC 1");
  ASSERT_FALSE(bad_sql.has_value());
  EXPECT_EQ(bad_sql.error(), "near \"SELEC\": syntax error");

  // The batch stops at the statement that fails, and that statement's message is what comes back.
  auto bad_batch = connection_->exec("INSERT INTO t VALUES (1, 2); INSERT INTO missing VALUES (1)");
  ASSERT_FALSE(bad_batch.has_value());
  EXPECT_EQ(bad_batch.error(), "no such table: missing");

  // Three values for two parameters: binding the third fails with SQLite's range error.
  auto too_many = connection_->run("INSERT INTO t VALUES (?1, ?2)", 1, 2, 3);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error(), "column index out of range");
}

TEST_F(SqliteWrapper, TransactionRollsBackUnlessCommitted) {
  {
    auto transaction = Transaction::begin(*connection_);
    ASSERT_TRUE(transaction.has_value());
    // The transaction leaves scope without a commit, so this row is rolled back.
    ASSERT_TRUE(connection_->run("INSERT INTO t VALUES (?1, ?2)", "dropped", 1));
  }
  {
    auto transaction = Transaction::begin(*connection_);
    ASSERT_TRUE(transaction.has_value());
    ASSERT_TRUE(connection_->run("INSERT INTO t VALUES (?1, ?2)", "kept", 2));
    ASSERT_TRUE(transaction->commit());
  }
  // Cells read back as text, so the integer 2 shows as "2".
  EXPECT_EQ(rows(), (std::vector<Row>{{"kept", "2"}}));
}

TEST_F(SqliteWrapper, FailedCommitIsRolledBack) {
  // SQLite honours foreign_keys only when it is set outside a transaction, so it runs before
  // begin.
  ASSERT_TRUE(
      connection_->exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                        "CREATE TABLE child (p INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED);"
                        "PRAGMA foreign_keys = ON;"));
  auto transaction = Transaction::begin(*connection_);
  ASSERT_TRUE(transaction.has_value());
  ASSERT_TRUE(connection_->run("INSERT INTO t VALUES ('in the failed commit', 0)"));
  ASSERT_TRUE(connection_->run("INSERT INTO child VALUES (42)"));  // checked only at COMMIT
  // commit reports the deferred constraint failure as an error Result.
  auto committed = transaction->commit();
  ASSERT_FALSE(committed.has_value());
  EXPECT_EQ(committed.error(), "FOREIGN KEY constraint failed");
  // Nothing is left open: a new transaction can begin, and the failed one's rows are gone.
  EXPECT_TRUE(Transaction::begin(*connection_).has_value());
  EXPECT_TRUE(rows().empty());
}

}  // namespace
}  // namespace zest::store::test
