#include "tray/tray_model.hpp"
