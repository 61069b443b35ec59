# cmake -DDIR=PATH -P fresh_directory.cmake: makes PATH an empty directory.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
