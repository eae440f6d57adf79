// The ports have signals: their meta-objects are built with this file.
#include "qmlmainwindow/ports.h"
