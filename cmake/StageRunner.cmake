# cmake -DSOURCE=<runner folder> -DDEST=<stage>/runner -DPLATFORM=windows|linux -P StageRunner.cmake
# Copies the runner folder's data for one platform: the shared files (config.ini, languages/) and that platform's
# templates and runtime detector. runner/res and runner/vc2008_detector.bat are the Linux environment's,
# runner/windows/ holds the Windows ones, which sit at the same places in a Windows environment's runner folder.
# The user's settings file, if one was written into the stage, is left alone.
file(MAKE_DIRECTORY ${DEST})
file(COPY ${SOURCE}/config.ini ${SOURCE}/languages DESTINATION ${DEST})
if(PLATFORM STREQUAL "windows")
    file(COPY ${SOURCE}/windows/ DESTINATION ${DEST})
else()
    file(COPY ${SOURCE}/res ${SOURCE}/vc2008_detector.bat DESTINATION ${DEST})
endif()
