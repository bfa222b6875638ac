// Answers and endpoint texts as messages show them: tokens hidden where they
// stand whole, Bearer values, control bytes written out, the cut at 512
// bytes.
#include "payload/hidden_tokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>


#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vantle::testing {
namespace {

using namespace std::string_literals;

std::string Quoted(std::string_view answer, const std::vector<HiddenToken>& tokens) {
  std::string out;
  AppendQuotedAnswer(out, answer, tokens);
  return out;
}

// The token as the study keeps the one it sent: hash and length only.
HiddenToken ByHash(std::string_view token) {
  // The empty third member leaves the text out, so a match has to come from the hash and the
  // length alone. TokenToHide makes the entries for tokens whose text is known.
  return HiddenToken{TokenHash(token), static_cast<uint32_t>(token.size()), {}};
}

// A token named in both lists is handed over twice, once in each form, and must still give a
// single mask.
struct QuoteCase {
  const char* what;
  std::string answer;
  std::vector<std::string> tokens;  // known by their texts
  std::vector<std::string> sent;    // known by their hashes
  std::string shown;
};

// A short token is hidden where no word runs into it: t stays in "upstream timeout" and tok-1 in
// tok-1x, but ?, =, / and a full stop do not join, so token=S3CRET. gives token=***. A long token
// is hidden even against a letter, as in S3CRET-TOKEN-42x. After Bearer the value goes whether it
// is known or not; it ends at white space, a quote, a comma, a semicolon or <, unless a known
// token runs on past that byte, as "my secret phrase" does.
TEST(QuotedAnswer, HidesTokensWhereTheyStandWholeAndWritesControlBytesOut) {
  // What is shown must be free of tokens as well. In ~*x*~ the mask for *x* gives ~***~, which is
  // itself a token, so all of it becomes ***. The byte 0x01 followed by 9 would be written as
  // \x019, which holds the token x019. For the token ** even a mask would show it, so nothing is
  // left. Some literals are split because a hex escape takes in each hex digit that follows, and
  // "d\0e"s needs its suffix to keep the bytes after the NUL.
  const QuoteCase cases[] = {
      {"an echoed header, the token known by its hash",
       "<html>503; request had Authorization: Bearer OLD-1</html>",
       {"NEW-2"},
       {"OLD-1"},
       "<html>503; request had Authorization: Bearer ***</html>"},
      {"the sent token outside a Bearer value",
       R"({"detail":"OLD-1 is not valid"})",
       {},
       {"OLD-1"},
       R"({"detail":"*** is not valid"})"},
      {"Bearer in other cases",
       "authorization: bearer abc.def, BEARER x/y+z=;Bearer\tq<",
       {},
       {},
       "authorization: Bearer ***, Bearer ***;Bearer ***<"},
      {"a Bearer value runs up to a quote or white space",
       "'Bearer abc' \"Bearer  abc\" Bearer abc\r\n",
       {},
       {},
       R"('Bearer ***' "Bearer ***" Bearer ***\r\n)"},
      {"Bearer without a value", "Bearer \"x\" Bearer", {}, {}, "Bearer \"x\" Bearer"},
      {"a short token inside longer words",
       "upstream timeout; t",
       {"t"},
       {},
       "upstream timeout; ***"},
      {"a token inside a longer word",
       "tok-1x xtok-1 tok-1",
       {"tok-1"},
       {"tok-1"},
       "tok-1x xtok-1 ***"},
      {"a token after characters that do not join words",
       "?k=S3CRET /S3CRET/ token=S3CRET.",
       {"S3CRET"},
       {},
       "?k=*** /***/ token=***."},
      {"the longest of two tokens that start at one place",
       "abc-def",
       {"abc", "abc-def"},
       {},
       "***"},
      {"line breaks and control bytes",
       "a\r\nb\tc\x01\x1f\x7f"
       "d\0e"s,
       {},
       {},
       R"(a\r\nb\tc\x01\x1f\x7fd\x00e)"},
      {"a forged log line",
       "x\n2026-03-15T14:30:05Z  Vantle: fill #0 accepted by Vantle.",
       {},
       {},
       R"(x\n2026-03-15T14:30:05Z  Vantle: fill #0 accepted by Vantle.)"},
      {"other bytes unchanged, backslashes too",
       "caf\xC3\xA9 \\n \xFF",
       {},
       {},
       "caf\xC3\xA9 \\n \xFF"},
      {"a token with control bytes in it", "a\nb", {"a\nb"}, {}, "***"},
      {"a token that forms anew around a mask", "~*x*~", {"~***~", "*x*"}, {}, "***"},
      {"a token that forms anew from an escape",
       "\x01"
       "9",
       {"x019"},
       {},
       "***"},
      {"a token that the mask itself holds", "**", {"**"}, {}, ""},
      {"empty tokens are ignored", "abc", {""}, {""}, "abc"},
      {"a token with a space after Bearer, known by its text",
       "Authorization: Bearer my secret phrase; ok",
       {"my secret phrase"},
       {},
       "Authorization: Bearer ***; ok"},
      {"a token with a comma after Bearer, known by its hash",
       "Bearer abc,defghijk here",
       {},
       {"abc,defghijk"},
       "Bearer *** here"},
      {"a token with each end byte of a Bearer value inside",
       "Bearer a;b<c'd\"e f,g. Bearer a;b<c'd\"e f,g",
       {"a;b<c'd\"e f,g"},
       {},
       "Bearer ***. Bearer ***"},
      {"a token that starts after the first byte of a Bearer value",
       "Bearer x:tok en!",
       {"tok en"},
       {},
       "Bearer ***!"},
      {"a token that joins the word before it stays a Bearer value",
       "Bearer xtok en",
       {"tok en"},
       {},
       "Bearer *** en"},
      {"a long token against an encoding's digits or letters",
       R"(auth=Bearer%20S3CRET-TOKEN-42 {"echo":"Bearer\u0020S3CRET-TOKEN-42x"})",
       {"S3CRET-TOKEN-42"},
       {"S3CRET-TOKEN-42"},
       R"(auth=Bearer%20*** {"echo":"Bearer\u0020***x"})"},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HiddenToken> tokens;
    for (const std::string& token : c.tokens) tokens.push_back(TokenToHide(token));
    for (const std::string& token : c.sent) tokens.push_back(ByHash(token));
    EXPECT_EQ(Quoted(c.answer, tokens), c.shown);
  }
}

// Servers that echo the request's header back may encode it. The token is
// hidden where its bytes stand percent-encoded (any of them, either case
// of hex digits) or JSON-escaped (\uXXXX, \/ and the other short escapes),
// whole or mixed with bytes as they stand; known by its text or its hash.
TEST(QuotedAnswer, HidesTheTokenInTheFormsThatEchoingServersWrite) {
  const std::string token = "S3CRET/Tok-16byt";  // 16 bytes, one '/'
  const QuoteCase cases[] = {
      {"percent-encoded whole",
       "h=%53%33%43%52%45%54%2F%54%6F%6B%2D%31%36%62%79%74;",
       {token},
       {},
       "h=***;"},
      {"lower-case hex digits",
       "h=%53%33%43%52%45%54%2f%54%6f%6b%2d%31%36%62%79%74;",
       {},
       {token},
       "h=***;"},
      {"one byte of sixteen", "h=S3CRET%2FTok-16byt;", {token}, {token}, "h=***;"},
      {"the first byte",
       "h=%53"
       "3CRET/Tok-16byt;",
       {token},
       {},
       "h=***;"},
      {"the last byte", "h=S3CRET/Tok-16by%74;", {}, {token}, "h=***;"},
      {"after Bearer%20", "auth=Bearer%20S3CRET%2FTok-16byt&x", {token}, {}, "auth=Bearer%20***&x"},
      {"JSON \\u per character",
       R"({"h":"\u0053\u0033\u0043\u0052\u0045\u0054\u002f\u0054\u006F\u006b\u002d\u0031\u0036\u0062\u0079\u0074"})",
       {token},
       {},
       R"({"h":"***"})"},
      {"JSON \\/", R"({"h":"Bearer S3CRET\/Tok-16byt"})", {}, {token}, R"({"h":"Bearer ***"})"},
      {"JSON \\/ outside a Bearer value",
       R"({"h":"S3CRET\/Tok-16byt"})",
       {token},
       {},
       R"({"h":"***"})"},
      {"JSON \\\" and \\\\ of a token that holds them",
       R"({"h":"a\"b\\c-long-token"})",
       {"a\"b\\c-long-token"},
       {},
       R"({"h":"***"})"},
      {"a character beyond ASCII as \\u, and beyond U+FFFF as a pair",
       R"(x \u00f6l-\ud83d\ude00-token y)",
       {"\xC3\xB6l-\xF0\x9F\x98\x80-token"},
       {},
       "x *** y"},
      {"its UTF-8 bytes percent-encoded",
       "x %C3%B6l-%F0%9F%98%80-token y",
       {"\xC3\xB6l-\xF0\x9F\x98\x80-token"},
       {},
       "x *** y"},
      {"a short token after an encoded space",
       "Bearer%20abc&k=\\u0020abc.",
       {"abc"},
       {},
       "Bearer%20***&k=\\u0020***."},
      {"a short token encoded within a word stays", "x%61bcx", {"abc"}, {}, "x%61bcx"},
      {"escapes of other bytes stay as they are",
       R"(%41%2F \u0041\/ %zz \q)",
       {token},
       {token},
       R"(%41%2F \u0041\/ %zz \q)"},
      {"a broken escape is no part of the token",
       "S3CRET%2Tok-16byt",
       {token},
       {},
       "S3CRET%2Tok-16byt"},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HiddenToken> tokens;
    for (const std::string& t : c.tokens) tokens.push_back(TokenToHide(t));
    for (const std::string& t : c.sent) tokens.push_back(ByHash(t));
    EXPECT_EQ(Quoted(c.answer, tokens), c.shown);
    // The two functions can be held to one result because no answer here contains a raw control
    // byte or comes near 512 bytes, so neither escaping nor the cut applies.
    EXPECT_EQ(WithTokensHidden(c.answer, tokens), c.shown) << "the same outside a quote";
  }
}

// A JSON escape of one letter (\n, \t, \r, \b, \f) ends the text before
// it as %XX and \uXXXX do: a short token right after one is hidden, known
// by its text or its hash. After an escaped backslash the letter is the
// text's own, and the token inside the word stays.
TEST(QuotedAnswer, AShortTokenAfterAOneLetterEscapeIsHidden) {
  // In these raw strings \n is a backslash and a letter, not a line break. Backslashes are read in
  // pairs from the left: in \\\nabc12 the first two are one escaped backslash and the third begins
  // \n, so abc12 starts a new word; in \\nabc12 the n is plain text and the word is nabc12. As q
  // names no JSON escape, \qabc12 is left alone as well.
  const QuoteCase cases[] = {
      {"after \\n", R"({"echo":"line\nabc12"})", {"abc12"}, {"abc12"}, R"({"echo":"line\n***"})"},
      {"after \\t", R"({"echo":"Bearer\tabc12"})", {}, {"abc12"}, R"({"echo":"Bearer\t***"})"},
      {"after \\r", R"({"echo":"x\rabc12 y"})", {"abc12"}, {}, R"({"echo":"x\r*** y"})"},
      {"after \\b and \\f", R"(\babc12 \fabc12)", {"abc12"}, {}, R"(\b*** \f***)"},
      {"after three backslashes and n", R"(\\\nabc12)", {}, {"abc12"}, R"(\\\n***)"},
      {"after an escaped backslash the n joins", R"(\\nabc12)", {"abc12"}, {}, R"(\\nabc12)"},
      {"a letter that escapes nothing joins", R"(\qabc12)", {"abc12"}, {}, R"(\qabc12)"},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HiddenToken> tokens;
    for (const std::string& t : c.tokens) tokens.push_back(TokenToHide(t));
    for (const std::string& t : c.sent) tokens.push_back(ByHash(t));
    EXPECT_EQ(Quoted(c.answer, tokens), c.shown);
    EXPECT_EQ(WithTokensHidden(c.answer, tokens), c.shown) << "the same outside a quote";
  }
}

TEST(QuotedAnswer, QuotesAtMostTheFirst512BytesAndNamesTheWholeLength) {
  const std::string a512(512, 'a');
  EXPECT_EQ(Quoted(a512, {}), a512) << "512 bytes are quoted whole";
  EXPECT_EQ(Quoted(a512 + "b", {}), a512 + " \xE2\x80\xA6 (513 bytes)");
  // The limit counts the answer's bytes, before escaping.
  const std::string lines(600, '\n');
  std::string escaped;
  // Each of the 512 line breaks is written as two characters, so the output is 1024 characters
  // long before the suffix.
  for (int i = 0; i < 512; ++i) escaped += "\\n";
  EXPECT_EQ(Quoted(lines, {}), escaped + " \xE2\x80\xA6 (600 bytes)");

  const std::string mib(1 << 20, 'x');
  EXPECT_EQ(Quoted(mib, {}), std::string(512, 'x') + " \xE2\x80\xA6 (1048576 bytes)");
}

TEST(QuotedAnswer, CutsAtAUtf8CharacterBoundary) {
  const std::string euro = "\xE2\x82\xAC";       // 3 bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // 4 bytes
  struct Case {
    const char* what;
    std::string answer;
    std::string shown;
  };
  const std::string a510(510, 'a');
  const std::string a511(511, 'a');
  // With 510 letters a three-byte character would end at byte 513, so the cut moves back to 510;
  // with 509 it ends at 512 and is kept. E2 82 followed by z is no character, so the cut does not
  // move back and both bytes are shown. The same holds for a lone 0x82 at byte 512. In the last
  // case F0 is byte 512 of 512: nothing is cut, and there is no suffix.
  const Case cases[] = {
      {"a character that would cross the limit is left out", a510 + euro + "z",
       a510 + " \xE2\x80\xA6 (514 bytes)"},
      {"one that ends at the limit is kept", std::string(509, 'a') + euro + "z",
       std::string(509, 'a') + euro + " \xE2\x80\xA6 (513 bytes)"},
      {"four bytes across the limit", a510 + smile, a510 + " \xE2\x80\xA6 (514 bytes)"},
      {"invalid UTF-8 at the cut counts byte by byte",
       a510 + "\xE2\x82"
              "zz",
       a510 + "\xE2\x82 \xE2\x80\xA6 (514 bytes)"},
      {"a stray continuation byte at the cut", a511 + "\x82\x82",
       a511 + "\x82 \xE2\x80\xA6 (513 bytes)"},
      {"a lead byte at the end of the answer", a511 + "\xF0", a511 + "\xF0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Quoted(c.answer, {}), c.shown);
  }
}

TEST(QuotedAnswer, ATokenOrBearerValueAcrossTheCutIsHiddenWhole) {
  const std::string token = "tok-SECRET-4f9a";
  const std::string a505(505, 'a');
  // The token fills bytes 507 to 521 and so crosses the limit. Its mask is written whole, while
  // the tail behind it is beyond the cut and is only counted in the length.
  const std::string answer = a505 + " " + token + " tail";
  EXPECT_EQ(Quoted(answer, {ByHash(token)}),
            a505 + " *** \xE2\x80\xA6 (" + std::to_string(answer.size()) + " bytes)");
  // The word Bearer ends at byte 512 and its value begins after the limit, yet the mask is still
  // written. The value runs to the end of the answer, so nothing is left out and no length
  // follows.
  EXPECT_EQ(Quoted(a505 + " Bearer " + token, {}), a505 + " Bearer ***");
  // A Bearer value of a whole mebibyte: hidden, and the answer named whole.
  const std::string long_value(1 << 20, 'v');
  EXPECT_EQ(Quoted("Bearer " + long_value + " end", {}), "Bearer *** \xE2\x80\xA6 (1048587 bytes)");
}

TEST(QuotedAnswer, AMebibyteAnswerIsQuotedInPartWithItsTokensHidden) {
  const std::string token = "tok-SECRET-4f9a";
  // Each filler byte is written as the four characters \x01, which is where the bound of four
  // times the limit below comes from.
  std::string answer(1 << 20, '\x01');
  // This and the next replacement put in as many bytes as they take out, so the answer stays at
  // 1048576 bytes.
  answer.replace(100, token.size(), token);
  answer.replace(300, 9, "Bearer x ");
  const HiddenToken tokens[] = {ByHash(token), TokenToHide("other"), TokenToHide(token)};
  const std::string prefix = "Vantle: transient error sending fill #0; will retry. Response: ";
  std::string message = prefix;
  AppendQuotedAnswer(message, answer, tokens);
  EXPECT_TRUE(message.starts_with(prefix));
  EXPECT_EQ(message.find(token), std::string::npos);
  EXPECT_NE(message.find("***"), std::string::npos);
  EXPECT_NE(message.find("Bearer ***"), std::string::npos);
  EXPECT_LE(message.size(), prefix.size() + 4 * kQuotedAnswerLimit + 64);
  EXPECT_TRUE(message.ends_with(" \xE2\x80\xA6 (1048576 bytes)"))
      << message.substr(message.size() - 40);
}

#ifndef _WIN32
// Quoting reads the answer once, and only as far as the quoted part and the
// tokens that begin in it reach: here every page of a mebibyte answer but
// the first is made unreadable, and the quoting must not touch them.
TEST(QuotedAnswer, ReadsOnlyTheQuotedPartOfALongAnswer) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = std::size_t{1} << 20;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  char* bytes = static_cast<char*>(memory);
  std::memset(bytes, 'e', size);
  const std::string token = "tok-SECRET-4f9a";
  const std::string spaced = " " + token + " ";
  std::memcpy(bytes + 200, spaced.data(), spaced.size());
  // From here on a read past the first page ends the process with a signal instead of failing an
  // expectation. The fill and the copy of the token must come before this call.
  ASSERT_EQ(mprotect(bytes + page, size - page, PROT_NONE), 0);

  const HiddenToken tokens[] = {ByHash(token), TokenToHide("other-token"), TokenToHide(token)};
  std::string quoted;
  AppendQuotedAnswer(quoted, std::string_view(bytes, size), tokens);
  // 200 letters and the 17 bytes of the spaced token use up 217 of the 512 quoted bytes, which
  // leaves 295 letters.
  EXPECT_EQ(quoted, std::string(200, 'e') + " *** " + std::string(512 - 217, 'e') +
                        " \xE2\x80\xA6 (1048576 bytes)");
  munmap(memory, size);
}
#endif

TEST(WithTokensHidden, HidesWholeTokensAndChangesNothingElse) {
  const std::vector<HiddenToken> t = {TokenToHide("t")};
  EXPECT_EQ(WithTokensHidden("http://127.0.0.1:9", t), "http://127.0.0.1:9");
  // Both hidden t characters stand between /, ?, = and the end of the text, none of which joins a
  // word, while the two in http are untouched.
  EXPECT_EQ(WithTokensHidden("http://h/t?x=t", t), "http://h/***?x=***");
  const std::vector<HiddenToken> secret = {TokenToHide("S3CRET")};
  EXPECT_EQ(WithTokensHidden("http://h/a\nS3CRET", secret), "http://h/a\n***")
      << "no escaping here";
  const std::string long_text(2000, 'a');
  EXPECT_EQ(WithTokensHidden(long_text, secret), long_text) << "no cut here";
}

TEST(TokenHash, IsTheLowHalfOfFnv1a) {
  // The published FNV-1a (64 bits) values of "" and "a".
  EXPECT_EQ(TokenHash(""), static_cast<uint32_t>(0xcbf29ce484222325ull));
  EXPECT_EQ(TokenHash("a"), static_cast<uint32_t>(0xaf63dc4c8601ec8cull));
  // A token known by its hash is found at every place of a long text.
  std::string text(3000, ' ');
  // The places cover the first byte, neighbours one and two spaces apart, the middle and the very
  // end, as 2990 + 10 = 3000.
  for (std::size_t at : {0u, 11u, 23u, 1499u, 2990u}) text.replace(at, 10, "0123456789");
  // The first 100 bytes hold the tokens at 0, 11 and 23 and stay under the quoting limit; the
  // whole text goes through WithTokensHidden, which does not cut.
  EXPECT_EQ(Quoted(text.substr(0, 100), {ByHash("0123456789")}).find("0123456789"),
            std::string::npos);
  EXPECT_EQ(
      WithTokensHidden(text, std::vector<HiddenToken>{ByHash("0123456789")}).find("0123456789"),
      std::string::npos);
}

}  // namespace
}  // namespace vantle::testing
