/* bridge.c - the box library's companion; it has nothing to do here, but a
 * program folder holds it beside libqnviccub.so. */
