# recipe 4cfb3a668fb95a1f20470172ededc515229c1e823ed8ff81efc678a53d2e2dcf
# What the configure checks found for this recipe (scripts/build-web --save-configure).
