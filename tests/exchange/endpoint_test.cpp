#include "exchange/endpoint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "localfiles/discovery_file.h"
#include "study/account_filter.h"
#include "study/inputs.h"
#include "support/call_host.h"
#include "support/test_support.h"

namespace vantle::testing {
namespace {

using namespace std::string_literals;

const std::string kFileBoth = R"({"base_url":"http://127.0.0.1:9100","token":"file-token"})";
const std::string kFileBaseOnly = R"({"base_url":"http://127.0.0.1:9100"})";
const std::string kFileTokenOnly = R"({"token":"file-token"})";

class Endpoint : public ::testing::Test {
 protected:
  Endpoint() : dir_("-J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC"), env_(dir_.path()) {}

  void WriteDiscoveryFile(const std::optional<std::string>& bytes) {
    std::error_code error;
    std::filesystem::remove(std::filesystem::path(DiscoveryFileIn(dir_.path())), error);
    if (bytes) {
      ASSERT_TRUE(WriteFileBytes(DiscoveryFileIn(dir_.path()), *bytes));
    }
  }
  void SetOverrides(const std::string& base_url, const std::string& token) {
    host_.SetText(kInputBaseUrlOverride, base_url);
    host_.SetText(kInputTokenOverride, token);
  }
  EndpointCredentials Resolve() {
    EndpointCredentials credentials;
    host_.Run([&](HostView view) {
      credentials = ResolveEndpointCredentials(ReadExchangeInputs(view).overrides, os_);
    });
    return credentials;
  }
  std::string Display() {
    std::string text;
    host_.Run([&](HostView view) {
      text = EndpointDisplayText(ReadExchangeInputs(view).overrides, os_);
    });
    return text;
  }

  TempDir dir_;
  ScopedLocalAppData env_;
  CountingPlatform os_;
  CallHost host_;
};

struct ResolveCase {
  const char* what;
  std::string base_url_override;
  std::string token_override;
  std::optional<std::string> file;  // nullopt: no discovery file
  std::string base_url;
  std::string token;
  int file_reads;
};

TEST_F(Endpoint, InputsThenDiscoveryFileThenDefault) {
  const ResolveCase cases[] = {
      {"both inputs: the file is not opened", "http://10.0.0.1:1", "input-token", kFileBoth,
       "http://10.0.0.1:1", "input-token", 0},
      {"both inputs, no file", "http://10.0.0.1:1", "input-token", std::nullopt,
       "http://10.0.0.1:1", "input-token", 0},
      {"token input: base URL from the file", "", "input-token", kFileBoth, "http://127.0.0.1:9100",
       "input-token", 1},
      {"token input, file without base URL: the default", "", "input-token", kFileTokenOnly,
       "http://127.0.0.1:8765", "input-token", 1},
      {"base URL input: token from the file", "http://10.0.0.1:1", "", kFileBoth,
       "http://10.0.0.1:1", "file-token", 1},
      {"nothing anywhere", "", "", std::nullopt, "http://127.0.0.1:8765", "", 1},
      {"file with base URL only", "", "", kFileBaseOnly, "http://127.0.0.1:9100", "", 1},
      {"file with both", "", "", kFileBoth, "http://127.0.0.1:9100", "file-token", 1},
      {"an empty base URL in the file", "", "", R"({"base_url":"","token":"t"})",
       "http://127.0.0.1:8765", "t", 1},
      {"inputs of spaces are not blank", "   ", " ", kFileBoth, "   ", " ", 0},
      {"slashes stay as they are", "http://10.0.0.1:1/", "", R"({"token":"t"})",
       "http://10.0.0.1:1/", "t", 1},
      {"slashes from the file too", "", "t", R"({"base_url":"http:\/\/127.0.0.1:9\/"})",
       "http://127.0.0.1:9/", "t", 1},
      {"an unreadable file counts as none", "", "", "\xFF\xFE{\0\"\0"s, "http://127.0.0.1:8765", "",
       1},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteDiscoveryFile(c.file);
    SetOverrides(c.base_url_override, c.token_override);
    os_.file_reads = 0;
    const EndpointCredentials credentials = Resolve();
    EXPECT_EQ(credentials.base_url, c.base_url);
    EXPECT_EQ(credentials.token, c.token);
    EXPECT_EQ(os_.file_reads, c.file_reads);
  }
  EXPECT_STREQ(kDefaultBaseUrl, "http://127.0.0.1:8765");
}

TEST_F(Endpoint, WithoutLocalAppDataTheDefaultAndNoToken) {
  WriteDiscoveryFile(kFileBoth);
  ScopedLocalAppData unset(std::nullopt);
  const EndpointCredentials credentials = Resolve();
  EXPECT_EQ(credentials.base_url, "http://127.0.0.1:8765");
  EXPECT_EQ(credentials.token, "");
  EXPECT_EQ(os_.file_reads, 0);
}

TEST_F(Endpoint, EveryAttemptResolvesAfresh) {
  WriteDiscoveryFile(kFileBoth);
  EXPECT_EQ(Resolve().token, "file-token");
  // The app restarted with a new port and token.
  WriteDiscoveryFile(R"({"base_url":"http://127.0.0.1:9200","token":"new-token"})");
  EndpointCredentials credentials = Resolve();
  EXPECT_EQ(credentials.base_url, "http://127.0.0.1:9200");
  EXPECT_EQ(credentials.token, "new-token");
  SetOverrides("", "typed-token");
  EXPECT_EQ(Resolve().token, "typed-token");
  SetOverrides("", "");
  WriteDiscoveryFile(std::nullopt);
  credentials = Resolve();
  EXPECT_EQ(credentials.base_url, "http://127.0.0.1:8765");
  EXPECT_EQ(credentials.token, "");
  EXPECT_EQ(os_.file_reads, 4);
}

struct DisplayCase {
  const char* what;
  std::string base_url_override;
  std::string token_override;
  std::optional<std::string> file;
  std::string shown;
  int file_reads;
};

TEST_F(Endpoint, DisplayTextShowsTheInputOrTheFilesBaseUrlButNeverTheDefault) {
  const std::string none = "(none: sidecar.json not found - is Vantle running?)";
  const DisplayCase cases[] = {
      {"base URL input: the file is read for its token only", "http://10.0.0.1:1/ ", "", kFileBoth,
       "http://10.0.0.1:1/ ", 1},
      {"both inputs: the file is not read", "http://10.0.0.1:1/ ", "input-token", kFileBoth,
       "http://10.0.0.1:1/ ", 0},
      {"from the file", "", "", kFileBoth, "http://127.0.0.1:9100", 1},
      {"no file", "", "", std::nullopt, none, 1},
      {"no base URL in the file", "", "input-token", kFileTokenOnly, none, 1},
      {"an empty base URL in the file", "", "", R"({"base_url":""})", none, 1},
      {"an input of spaces is shown as it is", "  ", "", std::nullopt, "  ", 1},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteDiscoveryFile(c.file);
    SetOverrides(c.base_url_override, c.token_override);
    os_.file_reads = 0;
    EXPECT_EQ(Display(), c.shown);
    EXPECT_EQ(os_.file_reads, c.file_reads);
  }
}

TEST_F(Endpoint, DisplayTextHidesAnyTokenThatWouldShowInIt) {
  const DisplayCase cases[] = {
      // The scanner takes a value named base_url for the key, and the token
      // that follows it for the base URL.
      {"a file laid out unlike the app's", "", "", R"({"label":"base_url","token":"S3CRET-1"})",
       "***", 1},
      {"a token inside the file's base URL", "", "",
       R"({"base_url":"http://h:1/?k=S3CRET-1","token":"S3CRET-1"})", "http://h:1/?k=***", 1},
      {"the Token override inside the file's base URL", "", "S3CRET-2",
       R"({"base_url":"http://h:1/S3CRET-2/S3CRET-2"})", "http://h:1/***/***", 1},
      {"the Token override inside the Base URL override", "http://h:1/S3CRET-2", "S3CRET-2",
       kFileBoth, "http://h:1/***", 0},
      // The Token override blank: the file's token is the one sent.
      {"the file's token inside the Base URL override", "http://h:1/?k=S3CRET-1", "",
       R"({"token":"S3CRET-1"})", "http://h:1/?k=***", 1},
      // A token with the mask in it forms anew where a mask meets its
      // surroundings; then nothing of the address is shown.
      {"a token that holds the mask", "", "", R"({"base_url":"http://h/~~***~~","token":"~***~"})",
       "***", 1},
      {"a token that is part of the mask", "", "**", R"({"base_url":"http://h/**"})", "", 1},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteDiscoveryFile(c.file);
    SetOverrides(c.base_url_override, c.token_override);
    os_.file_reads = 0;
    EXPECT_EQ(Display(), c.shown);
    EXPECT_EQ(os_.file_reads, c.file_reads);
  }
}

TEST_F(Endpoint, NoMessageAndNoLogLineCarriesTheToken) {
  const std::string file_token = "S3CRET-FILE";
  const std::string input_token = "S3CRET-INPUT";
  const std::vector<std::string> files = {
      R"({"base_url":"http://127.0.0.1:9100","token":"S3CRET-FILE"})",
      R"({"token":"S3CRET-FILE"})",
      R"({"label":"base_url","token":"S3CRET-FILE"})",
      R"({"base_url":null,"token":"S3CRET-FILE"})",
      R"({"base_url":"http://h/S3CRET-FILE","token":"S3CRET-FILE"})",
      R"({"token":"S3CRET-FILE)",
  };
  for (const std::string& file : files) {
    WriteDiscoveryFile(file);
    for (const std::string& token_override : {std::string(), input_token}) {
      // A Base URL override that holds the Token override by mistake.
      for (const std::string& base_override : {std::string(), "http://h/" + token_override}) {
        SetOverrides(base_override, token_override);
        Resolve();
        const std::string shown = Display();
        EXPECT_EQ(shown.find(file_token), std::string::npos) << shown;
        EXPECT_EQ(shown.find(input_token), std::string::npos) << shown;
        // The study's own messages on these paths: the filter-change check.
        host_.Run([&](HostView view) {
          CheckAccountFilterChange(view, os_, "Sim" + std::to_string(host_.calls()),
                                   ForwarderState(view));
        });
      }
    }
  }
  ASSERT_FALSE(host_.message_log.empty());
  for (const std::string& message : host_.message_log) {
    EXPECT_EQ(message.find("S3CRET"), std::string::npos) << message;
  }
  for (const std::string& line : os_.appended)
    EXPECT_EQ(line.find("S3CRET"), std::string::npos) << line;
  const std::string log = ReadFileBytes(LogFileIn(dir_.path())).value_or("");
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.find("S3CRET"), std::string::npos);
}

// The study is silent for an http URL (or one without a scheme) only when
// its authority is plainly this machine, however a reader takes the
// scheme's case, its slashes and leading blanks: a doubtful one costs a
// line, a missed one the token. Pure text: nothing is sent anywhere.
TEST(ClearText, OnlyAPlainLoopbackAuthorityIsSilent) {
  const std::pair<const char*, bool> cases[] = {
      // Silent: loopback host, optional port, then the path or nothing.
      {"http://127.0.0.1:8765", false},
      {"http://127.0.0.1", false},
      {"http://127.255.255.254:8765/", false},
      {"http://127.0.0.1:8765/@192.0.2.10", false},  // '@' in the path
      {"http://127.0.0.1/a\\b?c#d", false},
      {"http://localhost:8765", false},
      {"HTTP://LocalHost:65535/v0", false},
      {"http://[::1]:8765", false},
      {"http://[::1]", false},
      // Loopback whatever the slashes, the case or the leading blanks.
      {"HTTP:/127.0.0.1:8765", false},
      {"http:127.0.0.1", false},
      {"http:\\\\localhost:8765", false},
      {" http://127.0.0.1:8765", false},
      // No scheme (guessed as http): a loopback host and port.
      {"127.0.0.1:8765", false},
      {"localhost:8765/", false},
      // Another scheme: never warned of here.
      {"https://192.0.2.10:8765", false},
      {"HTTPS://vantle.example.com", false},
      {"https:/192.0.2.10", false},
      {"ftp://192.0.2.10", false},
      {"x-vantle+v1.2://192.0.2.10", false},
      // Another machine plainly.
      {"http://192.0.2.10:8765", true},
      {"Http://192.0.2.10", true},
      {"http://vantle.example.com:8765", true},
      {"http://127.0.0.1.example.com", true},
      {"http://localhost.example.com", true},
      {"http://128.0.0.1", true},
      {"http://127.0.0.256", true},
      {"http://[::2]:8765", true},
      // Any case of the scheme, any number of slashes or backslashes.
      {"HTTP:/192.0.2.10", true},
      {"hTtP:192.0.2.10:8765", true},
      {"http:///192.0.2.10", true},
      {"http:////192.0.2.10", true},
      {R"(http:\\192.0.2.10)", true},
      {R"(http:/\192.0.2.10)", true},
      {"http:8765", true},
      // Leading spaces or control bytes, which readers drop.
      {"  http://192.0.2.10", true},
      {"\x01HTTP:/192.0.2.10", true},
      // No scheme: readers that guess take http.
      {"192.0.2.10:8765", true},
      {"vantle.example.com:8765/", true},
      {"192.0.2.10", true},
      {"//192.0.2.10", true},
      // A backslash: WinINet, WinHTTP and libcurl read 192.0.2.10.
      {R"(http://127.0.0.1\@192.0.2.10)", true},
      {R"(http://127.0.0.1\@192.0.2.10:8765)", true},
      {R"(http://127.0.0.1:8765\@192.0.2.10/)", true},
      {R"(http://192.0.2.10\@127.0.0.1:8765/)", true},
      // '?' or '#' before the path: WinHTTP reads 192.0.2.10.
      {"http://127.0.0.1#@192.0.2.10", true},
      {"http://127.0.0.1?@192.0.2.10", true},
      {"http://127.0.0.1:8765#x", true},
      // '@' anywhere in the authority, user information included.
      {"http://127.0.0.1@192.0.2.10:8765", true},
      {"http://user:secret@127.0.0.1:8765", true},
      {"http://192.0.2.10/?next=http://127.0.0.1", true},
      // '%', spaces, control bytes, a trailing dot, odd forms of numbers.
      {"http://127.0.0.%31", true},
      {"http://local%68ost", true},
      {"http://127.0.0.1 :8765", true},
      {"http://127.0.0.1\t", true},
      {"http://localhost.:8765", true},
      {"http://127.1", true},
      {"http://0127.0.0.1", true},
      {"http://127.0.0.01", true},
      {"http://127.00.0.1", true},
      // Ports that are not plain numbers.
      {"http://127.0.0.1:", true},
      {"http://127.0.0.1:65536", true},
      {"http://127.0.0.1:+80", true},
      {"http://127.0.0.1:80:80", true},
      {"http://[::1]x", true},
      {"http://[::1", true},
      {"http://", true},
  };
  for (const auto& [url, clear_text] : cases) {
    EXPECT_EQ(IsClearTextToAnotherMachine(url), clear_text) << url;
  }
}

}  // namespace
}  // namespace vantle::testing
