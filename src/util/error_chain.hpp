#pragma once
// An error made of a message and, where one exists, its causes: the shared
// routines (read-back, PNG and EXR writers) return it, and Python entry points
// show it after their own prefix, outermost message first, joined by ": ".
//
//   return ErrorChain("failed to create output PNG at " + path, os_error_text);
//   raise_runtime_error("failed to write PNG: " + e.chain());
#include <string>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace mervane {

class ErrorChain {
 public:
  ErrorChain() = default;
  explicit ErrorChain(std::string message) { messages_.push_back(std::move(message)); }
  ErrorChain(std::string message, std::string cause) {
    messages_.push_back(std::move(message));
    messages_.push_back(std::move(cause));
  }

  // A new outer message around this error.
  ErrorChain context(std::string outer) && {
    messages_.insert(messages_.begin(), std::move(outer));
    return std::move(*this);
  }

  const std::string& message() const { return messages_.front(); }  // the outermost
  const std::vector<std::string>& messages() const { return messages_; }
  std::string chain() const {
    std::string out;
    for (size_t i = 0; i < messages_.size(); ++i) {
      if (i) out += ": ";
      out += messages_[i];
    }
    return out;
  }

 private:
  std::vector<std::string> messages_;
};

template <class T>
using ChainResult = Result<T, ErrorChain>;

}  // namespace mervane
