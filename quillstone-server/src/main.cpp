// Process entry of quillstone-server; everything it does lives in src/main.
int main() { return 0; }
