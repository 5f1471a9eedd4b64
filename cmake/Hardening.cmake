# The hardening flags Debian's dpkg-buildflags gives a package build (the "hardening=+all" set
# minus PIE, which the compiler already makes by default): a stack protector, checked string and
# memory functions, format-string checks, and a read-only relocation table bound at start-up.
#
# _FORTIFY_SOURCE needs the optimiser, so it goes only into the optimised configurations (a
# Debug build would warn on every file).

add_compile_options (
    -fstack-protector-strong
    -Wformat
    -Werror=format-security
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")

add_link_options (
    LINKER:-z,relro
    LINKER:-z,now)
