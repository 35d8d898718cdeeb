# recipe d593921a5756e8afcd23ec82fbf18dc299f35fe82060db4cf02565843dbbc6a3
# What the configure checks found for this recipe (scripts/build-web --save-configure).
set(LIBC_IS_GLIBC "" CACHE INTERNAL "")
