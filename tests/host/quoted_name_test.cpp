// File names in messages: plain ones as they are, others quoted for the
// shell, with everything a terminal would act on escaped.
#include <gtest/gtest.h>

#include <string>

#include "host/host.h"

namespace {

TEST(QuoteFileName, PlainNamesStayAndOthersAreQuotedWithControlsEscaped) {
  struct Case {
    std::string name;
    std::string quoted;
  } cases[] = {
      {"model.obj", "model.obj"},
      {"/tmp/a-b_c/x,y:z=1@2%.png", "/tmp/a-b_c/x,y:z=1@2%.png"},
      {"caf\xC3\xA9.obj", "caf\xC3\xA9.obj"},  // a printable character of two bytes
      {"", "''"},
      {"my model.obj", "'my model.obj'"},
      {"it's.obj", "'it'\\''s.obj'"},
      {"$(rm -rf).obj", "'$(rm -rf).obj'"},
      {"a\nb", "'a'$'\\n''b'"},
      {"\x1b[31mred", "$'\\033''[31mred'"},
      {"tab\t", "'tab'$'\\t'"},
      {"bad\xFF", "'bad'$'\\377'"},  // a byte of no character
      {"c1\xC2\x9B"
       "2J",
       "'c1'$'\\302\\233''2J'"},  // the C1 control that starts a sequence
      {"'", "\\'"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::QuoteFileName(c.name), c.quoted) << c.name;
}

}  // namespace
