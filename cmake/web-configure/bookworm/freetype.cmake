# recipe c45935e04a3f9f3f6407da90888d73885cd5a1f47a24d61852846b4974239598
# What the configure checks found for this recipe (scripts/build-web --save-configure).
set(HAVE_FCNTL_H "1" CACHE INTERNAL "")
set(HAVE_UNISTD_H "1" CACHE INTERNAL "")
