#pragma once

#include <QString>

// The help file Help.html: beside the executable where an installation puts
// it, else in the data folder. "" when neither holds it.
QString FindHelpFile();
