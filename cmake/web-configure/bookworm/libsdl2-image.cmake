# recipe 962dbbe2c1402241f3925d721f3a40e1f374e5e948608f51077c5c9bc66c73f1
# What the configure checks found for this recipe (scripts/build-web --save-configure).
