// corvane-engine: the helper process that Corvane starts to run the speech models.
// Its request loop arrives with the engine protocol; until then it has nothing to serve.
int main() { return 0; }
