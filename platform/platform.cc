#include "platform/platform.h"

CPlatformFile::~CPlatformFile() = default;

CPlatform::~CPlatform() = default;
