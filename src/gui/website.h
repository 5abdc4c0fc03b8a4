// The maker's web site: the About box's link and the Help menu's Visit
// Website command.
#pragma once

#define KILN_WEB_SITE "https://kilnencoder.org/"
