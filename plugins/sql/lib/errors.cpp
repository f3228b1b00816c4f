/*
 * Turns error kinds and engine codes into text; the debug form wraps the message that what() gives
 * in the name of its kind.
 */
#include "sql/lib/errors.h"

namespace qm::sql {

const char* kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Sql: return "Sql";
        case ErrorKind::Migration: return "Migration";
        case ErrorKind::InvalidDbUrl: return "InvalidDbUrl";
        case ErrorKind::DatabaseNotLoaded: return "DatabaseNotLoaded";
        case ErrorKind::UnsupportedDatatype: return "UnsupportedDatatype";
        case ErrorKind::InvalidKey: return "InvalidKey";
        case ErrorKind::TransactionNotFound: return "TransactionNotFound";
        case ErrorKind::TransactionsUnsupported: return "TransactionsUnsupported";
        case ErrorKind::OutsideAppFolder: return "OutsideAppFolder";
        case ErrorKind::Arguments: return "Arguments";
        case ErrorKind::ShuttingDown: return "ShuttingDown";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    return "Unknown";
}

std::string SqlPluginError::debug() const { return std::string(kind_name(kind_)) + "(" + what() + ")"; }

// For example, code 2067 with "UNIQUE constraint failed: t.a" gives "error returned from database:
// (code: 2067) UNIQUE constraint failed: t.a".
std::string database_error_text(int extended_code, const std::string& message) {
    return "error returned from database: (code: " + std::to_string(extended_code) + ") " + message;
}

}  // namespace qm::sql
