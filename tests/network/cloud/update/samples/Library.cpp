// A shared library, built as the tests are: of the right machine, but no program.
int Sample_Answer()
{
    return 42;
}
