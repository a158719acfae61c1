// The reader against the JSONTestSuite parsing corpus (tests/data/JSONTestSuite):
// y_ texts are JSON, n_ texts are not, and i_ texts are decided by the reply rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "json.h"
#include "redact.h"

using namespace tavrolin;

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_json(std::string_view text) {
    const json::ReadResult result = json::read(text);
    return result.ok && json::numbers_convert(result.value);
}

// Whether each implementation-defined text counts as a reply in JSON.
const std::map<std::string, bool> implementation_defined = {
    {"i_number_double_huge_neg_exp.json", true},  // underflow: zero
    {"i_number_huge_exp.json", false},
    {"i_number_neg_int_huge_exp.json", false},
    {"i_number_pos_double_huge_exp.json", false},
    {"i_number_real_neg_overflow.json", false},
    {"i_number_real_pos_overflow.json", false},
    {"i_number_real_underflow.json", true},
    {"i_number_too_big_neg_int.json", true},  // large, but a finite double
    {"i_number_too_big_pos_int.json", true},
    {"i_number_very_big_negative_int.json", true},
    {"i_object_key_lone_2nd_surrogate.json", true},
    {"i_string_1st_surrogate_but_2nd_missing.json", true},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", true},
    {"i_string_UTF-16LE_with_BOM.json", false},
    {"i_string_UTF-8_invalid_sequence.json", true},
    {"i_string_UTF8_surrogate_U+D800.json", true},
    {"i_string_incomplete_surrogate_and_escape_valid.json", true},
    {"i_string_incomplete_surrogate_pair.json", true},
    {"i_string_incomplete_surrogates_escape_valid.json", true},
    {"i_string_invalid_lonely_surrogate.json", true},
    {"i_string_invalid_surrogate.json", true},
    {"i_string_invalid_utf-8.json", true},
    {"i_string_inverted_surrogates_U+1D11E.json", true},
    {"i_string_iso_latin_1.json", true},
    {"i_string_lone_second_surrogate.json", true},
    {"i_string_lone_utf8_continuation_byte.json", true},
    {"i_string_not_in_unicode_range.json", true},
    {"i_string_overlong_sequence_2_bytes.json", true},
    {"i_string_overlong_sequence_6_bytes.json", true},
    {"i_string_overlong_sequence_6_bytes_null.json", true},
    {"i_string_truncated-utf-8.json", true},
    {"i_string_utf16BE_no_BOM.json", false},
    {"i_string_utf16LE_no_BOM.json", false},
    {"i_structure_500_nested_arrays.json", true},
    {"i_structure_UTF-8_BOM_empty_object.json", false},
};

TEST(JsonCorpus, TestParsing) {
    // The corpus is part of the project's test data: missing, it is a fault.
    const std::filesystem::path folder = std::filesystem::path(TAVROLIN_TEST_DATA_DIR) / "JSONTestSuite" / "test_parsing";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << "JSONTestSuite corpus not found at " << folder.string();
    std::set<std::string> seen;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".json") continue;
        SCOPED_TRACE(name);
        const std::string text = read_file(entry.path());
        const bool json = is_json(text);
        switch (name[0]) {
            case 'y': EXPECT_TRUE(json) << json::read(text).error; break;
            case 'n': EXPECT_FALSE(json::read(text).ok); break;
            case 'i': {
                const auto expected = implementation_defined.find(name);
                ASSERT_NE(expected, implementation_defined.end()) << "not classified";
                EXPECT_EQ(json, expected->second);
                // Every readable i_string text holds something that becomes U+FFFD.
                if (json && name.starts_with("i_string")) {
                    EXPECT_NE(redact(text).find("\xEF\xBF\xBD"), std::string::npos);
                }
                break;
            }
            default: continue;
        }
        seen.insert(name);
        // A text that is JSON is displayed so that the display reads back to
        // the same display; any other text is shown unchanged.
        const std::string display = redact(text);
        if (json) {
            EXPECT_TRUE(is_json(display)) << display;
            EXPECT_EQ(redact(display), display);
        } else {
            EXPECT_EQ(display, text);
        }
    }
    // Every text of the copied corpus was read (a partial copy would pass unnoticed).
    EXPECT_EQ(seen.size(), 318u);
    for (const auto& [name, expected] : implementation_defined) {
        EXPECT_TRUE(seen.contains(name)) << name << " missing from the corpus";
    }
}

}  // namespace
