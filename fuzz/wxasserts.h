// In the fuzz targets a failed toolkit assertion is a fault like any other:
// the program itself silences them, which would hide what they found.
#pragma once

void failOnToolkitAssertions();
