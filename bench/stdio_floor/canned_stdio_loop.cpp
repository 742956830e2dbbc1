// The floor of the protocol path: a C++ program that takes each line of its
// standard input with one std::getline and answers it with one canned line,
// flushed as a server flushes each answer. What varnix spends on a ping beyond
// this is what its own path adds.
#include <iostream>
#include <string>

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n";
    std::cout.flush();
  }
  return 0;
}
