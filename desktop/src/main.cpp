// The program entry of Norvel: everything happens inside the shell's run.
#include <string>
#include <vector>

#include "window/app.h"

int main(int argc, char** argv) {
  return norvel::run(std::vector<std::string>(argv + 1, argv + argc));
}
