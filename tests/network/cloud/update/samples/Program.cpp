// A program that does nothing, built as the tests are: what the updater's tests publish as a sound build.
int main()
{
    return 0;
}
