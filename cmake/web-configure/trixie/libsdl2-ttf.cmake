# recipe 9429ae3d8dac4436562a1bce3a2ae046eb33651724de9861354ebf7cd259c298
# What the configure checks found for this recipe (scripts/build-web --save-configure).
set(LIBC_IS_GLIBC "" CACHE INTERNAL "")
