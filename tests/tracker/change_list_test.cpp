// The change list's strings: JSON for any bytes, UTF-8 kept, every other byte kept in base64.
#include <gtest/gtest.h>
#include "tracker/change_list.h"

namespace {

TEST(ChangeListText, AnyBytesMakeAJsonStringThatLosesNothing) {
    const struct {
        std::string text, json;
    } cases[] = {
        {"/home/me/a.txt", R"(,"path":"/home/me/a.txt")"},
        {"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80", ",\"path\":\"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80\""},
        {"q\"b\\s/", R"(,"path":"q\"b\\s/")"},
        {std::string("\x01\n\x1f\x7f", 4), ",\"path\":\"\\u0001\\u000a\\u001f\x7f\""},
        // Not UTF-8: a stray byte, a cut sequence, an overlong "/", a surrogate, past U+10FFFF.
        {"a\xff", ",\"path\":\"a\xef\xbf\xbd\",\"path_bytes\":\"Yf8=\""},
        {"\xc3", ",\"path\":\"\xef\xbf\xbd\",\"path_bytes\":\"ww==\""},
        {"\xc0\xaf", ",\"path\":\"\xef\xbf\xbd\xef\xbf\xbd\",\"path_bytes\":\"wK8=\""},
        {"\xed\xa0\x80", ",\"path\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"path_bytes\":\"7aCA\""},
        {"\xf4\x90\x80\x80", ",\"path\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"path_bytes\":\"9JCAgA==\""},
    };
    for (const auto& c : cases) {
        std::string out;
        putJsonText(out, "path", c.text);
        EXPECT_EQ(out, c.json) << c.text;
    }
}

}  // namespace
