// Native side of bench/bench_grammar.py: parses every line of standard input
// with the typed-line grammar (best of `rounds` passes) and prints
// "parse_ms" and "matched" (lines that gave a command list).
//
//   mervane_grammar_bench [rounds] < lines.txt
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "util/utf8.hpp"
#include "viewer/grammar/grammars.hpp"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<std::string> lines;
  for (std::string line; std::getline(std::cin, line);) lines.emplace_back(mervane::text::trim(line));
  double best = 1e300;
  size_t matched = 0;
  std::string messages;
  for (int r = 0; r < rounds; ++r) {
    matched = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string& line : lines) {
      messages.clear();
      if (mervane::viewer::parse_stdin_command(line, messages)) ++matched;
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("parse_ms %.3f\nmatched %zu\n", best, matched);
  return 0;
}
