// What the child programs the window tests run (appchild, programchild)
// share: standard output a line at a time for the parent to read, toolkit
// assertions printed on stderr, and the exit status 3 when an assertion or an
// expectation of the child failed.
#pragma once

// Call first in main().
void startChildProgram();

// An expectation of the child failed.
void childProgramFailed();

// What main() returns: `result`, or 3 after a failure.
int childProgramStatus(int result);
