// AcceptEx and GetAcceptExSockaddrs, which Asio calls by name, taken from
// the socket provider at run time through WSAIoctl, as the platform's
// documentation asks. Defined here, they keep mswsock.dll out of the
// program's imports: it is not one of the system's known DLLs, so the
// loader would look for it beside the program first. Winsock (ws2_32.dll)
// is one of them, and always comes from the system directory.
#include <winsock2.h>
// winsock2.h first: mswsock.h needs its types.
#include <mswsock.h>

#include <atomic>

namespace {

std::atomic<LPFN_ACCEPTEX> acceptEx{nullptr};
std::atomic<LPFN_GETACCEPTEXSOCKADDRS> getAcceptExSockaddrs{nullptr};

template <typename Function>
Function lookUp(SOCKET socket, GUID id) {
    Function function = nullptr;
    DWORD bytes = 0;
    if (WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function,
                 sizeof function, &bytes, nullptr, nullptr) != 0) {
        return nullptr;
    }
    return function;
}

// Both functions from the provider of `socket`'s protocol.
void lookUpBoth(SOCKET socket) {
    if (acceptEx.load() == nullptr) {
        acceptEx = lookUp<LPFN_ACCEPTEX>(socket, WSAID_ACCEPTEX);
    }
    if (getAcceptExSockaddrs.load() == nullptr) {
        getAcceptExSockaddrs =
            lookUp<LPFN_GETACCEPTEXSOCKADDRS>(socket, WSAID_GETACCEPTEXSOCKADDRS);
    }
}

}  // namespace

extern "C" {

WINBOOL WINAPI AcceptEx(SOCKET listenSocket, SOCKET acceptSocket, PVOID outputBuffer,
                        DWORD receiveDataLength, DWORD localAddressLength,
                        DWORD remoteAddressLength, LPDWORD bytesReceived, LPOVERLAPPED overlapped) {
    lookUpBoth(listenSocket);
    const LPFN_ACCEPTEX function = acceptEx.load();
    if (function == nullptr) {
        WSASetLastError(WSAEOPNOTSUPP);
        return FALSE;
    }
    return function(listenSocket, acceptSocket, outputBuffer, receiveDataLength, localAddressLength,
                    remoteAddressLength, bytesReceived, overlapped);
}

// Called only after an AcceptEx, which looked it up.
VOID WINAPI GetAcceptExSockaddrs(PVOID outputBuffer, DWORD receiveDataLength,
                                 DWORD localAddressLength, DWORD remoteAddressLength,
                                 struct sockaddr** localAddress, LPINT localLength,
                                 struct sockaddr** remoteAddress, LPINT remoteLength) {
    const LPFN_GETACCEPTEXSOCKADDRS function = getAcceptExSockaddrs.load();
    if (function == nullptr) {
        *localLength = *remoteLength = 0;
        return;
    }
    function(outputBuffer, receiveDataLength, localAddressLength, remoteAddressLength, localAddress,
             localLength, remoteAddress, remoteLength);
}

}  // extern "C"
