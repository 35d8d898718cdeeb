# Sourced by the install tests.
# old_package NEW OLD WORK: writes OLD, the package NEW as 1.0.0 had it: its
# font.TTF a link into fonts-liberation2, which Debian 13 keeps elsewhere,
# and a dependency on that package. WORK, a folder not yet there, takes the
# unpacked package.
old_package() {
    local new=$1 old=$2 work=$3
    dpkg-deb -R "$new" "$work" &&
        ln -sf ../../fonts/truetype/liberation2/LiberationSans-Bold.ttf "$work/usr/share/vantu/assets/font.TTF" &&
        sed -i '\#usr/share/vantu/assets/font\.TTF$#d' "$work/DEBIAN/md5sums" &&
        sed -i 's/^Version: .*/Version: 1.0.0/; s/^Depends: /Depends: fonts-liberation2, /' "$work/DEBIAN/control" &&
        dpkg-deb --root-owner-group -b "$work" "$old"
}
