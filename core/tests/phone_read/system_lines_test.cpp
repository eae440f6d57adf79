/*
 * Runs a table of chat notices through system_line_kind and checks both the kind and the name cut
 * out of each, the name being empty in rows that are not named.
 */
#include "phone_read/system_lines.h"

#include <gtest/gtest.h>

namespace {

using Kind = phone_read::SystemLine::Kind;

// Capitals make no difference in the fixed row "YOU WERE ADDED TO THE GROUP", but "Anna Left The
// Group" is not taken as named. Three words still pass as a name, while four words or no name at
// all give none.
TEST(SystemLines, Table) {
  const struct {
    const char* text;
    Kind kind;
    const char* name;
  } table[] = {
      {"• New messages.", Kind::fixed, ""},
      {"@ new message", Kind::fixed, ""},
      {"(New messages)", Kind::none, ""},
      {"New message from Anna", Kind::none, ""},
      {"You have been added to the group chat...", Kind::fixed, ""},
      {"YOU WERE ADDED TO THE GROUP", Kind::fixed, ""},
      {"  Messages encrypted  ", Kind::fixed, ""},
      {"Anna Lee left the group", Kind::named, "Anna Lee"},
      {"Anna Lee left the group chat", Kind::named, "Anna Lee"},
      {"Anna was added to the group chat", Kind::named, "Anna"},
      {"Anna was added to the group", Kind::named, "Anna"},
      {"Anna started a group chat", Kind::named, "Anna"},
      {"@ Zoë left the group.", Kind::named, "Zoë"},
      {"Anna Left The Group", Kind::none, ""},
      {"Mister Big Boss Man left the group", Kind::none, ""},
      {"Big Boss Man left the group", Kind::named, "Big Boss Man"},
      {"left the group", Kind::none, ""},
      {"  left the group", Kind::none, ""},
      {"", Kind::none, ""},
  };
  for (const auto& row : table) {
    const auto got = phone_read::system_line_kind(row.text);
    EXPECT_EQ(got.kind, row.kind) << row.text;
    EXPECT_EQ(got.name, row.name) << row.text;
  }
}

}  // namespace
