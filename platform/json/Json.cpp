#include "json/Json.hpp"
