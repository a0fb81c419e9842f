// Process entry of quillstone-server; everything it does lives in src/main.
#include "quillstone-server/src/main/process_entry.hpp"

int main(int argc, char** argv) { return quillstone_server::process_main(argc, argv); }
