# recipe 103ab804449fef8f47d81588c48a26bdd152b05bad722fc15060ee4d21e58e0a
# What the configure checks found for this recipe (scripts/build-web --save-configure).
set(HAVE_FCNTL_H "1" CACHE INTERNAL "")
set(HAVE_UNISTD_H "1" CACHE INTERNAL "")
