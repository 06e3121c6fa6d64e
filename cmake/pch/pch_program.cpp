// The program that owns the programs' compiled header (sayvo_pch_program): built so the header is
// compiled with the executables' flags, never run.
int main()
{
    return 0;
}
