// Bringing the importers up and down with the program: QuickTime's start-up
// and shut-down calls, whether QuickTime is available, and installing the
// two importers in the transcode thread's importer factory.
#pragma once

// Initialises QuickTime (its success makes it available) and enters the
// Movie Toolbox. Once, at program start.
void startQuickTime();
// Leaves the Movie Toolbox and shuts QuickTime down. Once, at program end.
void stopQuickTime();
// Whether QuickTime initialised at start-up.
bool isQuickTimeAvailable();

// Code 1 makes a DirectShow importer; code 2 a QuickTime importer when
// QuickTime is available, else none.
void registerImporters();
