// Marks the declarations that make up libvarn's public interface: the library is built with
// hidden symbols, and only what carries VARN_EXPORT is visible to programs that link it.
#pragma once

#define VARN_EXPORT __attribute__((visibility("default")))
