// Quoting an answer in a message: a small error page, and an answer of a
// mebibyte (of which 512 bytes are quoted), with three tokens to hide.
#include <benchmark/benchmark.h>

#include <string>

#include "exchange/response.h"
#include "payload/hidden_tokens.h"

namespace {

void Quote(benchmark::State& state, const std::string& answer) {
  const std::string token = "tok-SECRET-4f9a";
  const vantle::HiddenToken tokens[] = {
      {vantle::TokenHash(token), static_cast<uint32_t>(token.size()), {}},
      vantle::TokenToHide("tok-override-77"),
      vantle::TokenToHide(token),
  };
  for (auto _ : state) {
    std::string message = "Vantle: transient error sending fill #0; will retry. Response: ";
    vantle::AppendQuotedAnswer(message, answer, tokens);
    benchmark::DoNotOptimize(message.data());
  }
}

void BM_QuoteErrorPage(benchmark::State& state) {
  Quote(state, "<html>502 from proxy: Authorization: Bearer tok-SECRET-4f9a</html>\r\n");
}
BENCHMARK(BM_QuoteErrorPage);

void BM_QuoteMebibyteAnswer(benchmark::State& state) {
  std::string answer = "<html>" + std::string(1 << 20, 'e') + "</html>";
  answer.replace(300, 15, "tok-SECRET-4f9a");
  Quote(state, answer);
}
BENCHMARK(BM_QuoteMebibyteAnswer);

// The other pass over the same answer: its classification.
void BM_ClassifyMebibyteAnswer(benchmark::State& state) {
  const std::string answer = "<html>" + std::string(1 << 20, 'e') + "</html>";
  for (auto _ : state) benchmark::DoNotOptimize(vantle::ClassifyResponse(answer));
}
BENCHMARK(BM_ClassifyMebibyteAnswer);

}  // namespace
