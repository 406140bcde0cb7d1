#pragma once
#include "wire/update/UpdateIdentity.h"
