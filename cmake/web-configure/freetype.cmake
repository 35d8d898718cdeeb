# recipe 267fe3ab1cc5a2ab21825fe5f035c720bbf6256746f0eb74dbd8c83e82f7e52c
# What the configure checks found for this recipe (scripts/build-web --save-configure).
set(HAVE_FCNTL_H "1" CACHE INTERNAL "")
set(HAVE_UNISTD_H "1" CACHE INTERNAL "")
