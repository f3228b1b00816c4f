#pragma once
// The request records of the local-network API and their strict decoder.
// A body is one JSON text: an object (fields by exact name, unknown keys
// skipped, a field given twice refused) or an array (fields by position).
// Nesting is limited to 127 levels, counted from the record itself through
// the values of `params`; the value of a skipped key is only checked for
// being well formed, at any depth.
//
// A body that is not one well-formed JSON text is a syntax fault (400); one
// that is well formed but not the record is a shape fault (422). The fault's
// detail names the place (queries[0].sql), the message and the line and
// column where it was found.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::server {

using Json = nlohmann::ordered_json;

enum class FieldKind {
    Text,        // a string
    OptText,     // a string, or null meaning absent
    JsonList,    // an array of any JSON values, kept as given
    Flag,        // true or false
    Id,          // a whole number 0 .. 2^64-1
    Int,         // a whole number -2^63 .. 2^63-1
    OptInt,      // a whole number -2^63 .. 2^63-1, or null meaning absent
    TextList,    // an array of strings
    OptRecord,   // a nested record, or null meaning absent
    RecordList,  // an array of nested records
};

struct RecordSpec;

struct FieldSpec {
    std::string_view name;
    FieldKind kind;
    bool required;        // in the object form
    bool array_optional;  // may be left off the end of the array form
    const RecordSpec* record = nullptr;
};

struct RecordSpec {
    std::string_view name;
    std::vector<FieldSpec> fields;
};

// The records, by the name the detail texts use.
const RecordSpec& auth_request();
const RecordSpec& client_meta();
const RecordSpec& user_sign_in_request();
const RecordSpec& query_request();
const RecordSpec& tx_run_request();
const RecordSpec& tx_end_request();
const RecordSpec& event_batch_request();
const RecordSpec& event_batch_statement();
const RecordSpec& batch_query_request();
const RecordSpec& batch_query_item();
const RecordSpec& media_upload_request();

struct DecodeFault {
    bool syntax = false;  // true: not well-formed JSON (400); false: wrong shape (422)
    std::string detail;
};

// The record as an object of its fields in declared order. A missing flag is
// false and a missing list empty; a missing optional text or record is null;
// a nested record holds only the fields that were given.
struct Decoded {
    Json value;
    std::optional<DecodeFault> fault;
};
Decoded decode_record(std::string_view body, const RecordSpec& spec);

// The written form of a device description: present fields only, in their
// declared order.
Json client_meta_json(const Json& decoded_meta);

}  // namespace qm::server
