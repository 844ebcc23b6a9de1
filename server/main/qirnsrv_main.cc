// Process entry of the server.
#include <cstdio>

int main(int argc, char** argv) {
  std::fprintf(stderr, "qirnsrv: not built yet\n");
  return 1;
}
