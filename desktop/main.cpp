#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::puts("vornakel 0.1.0");
    return 0;
  }
  std::fputs("ヴォルナケルを起動できませんでした\n", stderr);
  return 1;
}
