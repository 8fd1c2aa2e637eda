; A chat room as its author would write it: the movie connects to the room's streaming
; server, asks the server to add two numbers, joins the room's shared "board" (a remote
; shared object) and posts a line on it, then asks the site's remoting gateway who it is.
; The run script puts the servers' ports where @KVSP@ and @GATEWAY@ stand.
movie version=8 rect=0,4000,0,2000 rate=12
attributes 1
background #203040

edittext 1 bounds=0,3800,0,600 readonly noselect color=#FFE060FF var=status text=""

place2 1 id=1 translate=100,700

script
  ; The room stays on this frame while the conversation goes on.
  ClipStop
  ; The answer to our sum.
  push "sum" 0 "Object"
  FuncConstruct
  VarWrite
  push "sum"
  VarRead
  push "onResult"
  FuncDefine "" "total"
    push "2 + 3 = " "total"
    VarRead
    ValueAdd
    TraceValue
    push "status" "sum from the server: " "total"
    VarRead
    ValueAdd
    VarWrite
  end
  MemberWrite
  ; The room's board: every line posted by anyone in the room.
  push "joined" false
  VarWrite
  push "asked" false
  VarWrite
  push "nc" 0 "NetConnection"
  FuncConstruct
  VarWrite
  push "nc"
  VarRead
  push "onStatus"
  FuncDefine "" "info"
    push "info"
    VarRead
    push "code"
    MemberRead
    TraceValue
    push "info"
    VarRead
    push "code"
    MemberRead
    push "NetConnection.Connect.Success"
    StrictEqual
    BoolNot
    BranchIf done
    push 3 2 "sum"
    VarRead
    push "add" 4 "nc"
    VarRead
    push "call"
    MethodCall
    Discard
    push "board" false "kvsp://127.0.0.1:@KVSP@/chat" "board" 3 "SharedObject"
    VarRead
    push "getRemote"
    MethodCall
    VarWrite
    push "board"
    VarRead
    push "onSync"
    FuncDefine "" "changes"
      push "i" 0
      VarWrite
      next:
      push "i"
      VarRead
      push "changes"
      VarRead
      push "length"
      MemberRead
      ValueLess
      BoolNot
      BranchIf synced
      push "board sync: " "changes"
      VarRead
      push "i"
      VarRead
      MemberRead
      push "code"
      MemberRead
      ValueAdd
      push " "
      ValueAdd
      push "changes"
      VarRead
      push "i"
      VarRead
      MemberRead
      push "name"
      MemberRead
      ValueAdd
      TraceValue
      push "i" "i"
      VarRead
      Inc
      VarWrite
      Branch next
      synced:
      ; Once the room's board is in, post our line on it.
      push "joined"
      VarRead
      BranchIf askgateway
      push "joined" true
      VarWrite
      push "board"
      VarRead
      push "data"
      MemberRead
      push "line" "hello room"
      MemberWrite
      Branch posted
      ; Once our line is on the board, ask the site's gateway who we are.
      askgateway:
      push "asked"
      VarRead
      BranchIf posted
      push "asked" true
      VarWrite
      push "who"
      VarRead
      push "whoami" 2 "gw"
      VarRead
      push "call"
      MethodCall
      Discard
      posted:
    end
    MemberWrite
    push "nc"
    VarRead
    push 1 "board"
    VarRead
    push "connect"
    MethodCall
    Discard
    done:
  end
  MemberWrite
  push "kvsp://127.0.0.1:@KVSP@/chat" 1 "nc"
  VarRead
  push "connect"
  MethodCall
  Discard
  ; The site's gateway knows who we are from the header we send.
  push "who" 0 "Object"
  FuncConstruct
  VarWrite
  push "who"
  VarRead
  push "onResult"
  FuncDefine "" "name"
    push "gateway says we are " "name"
    VarRead
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "gw" 0 "NetConnection"
  FuncConstruct
  VarWrite
  push "http://127.0.0.1:@GATEWAY@/gateway" 1 "gw"
  VarRead
  push "connect"
  MethodCall
  Discard
  push "ada" false "user" 3 "gw"
  VarRead
  push "addHeader"
  MethodCall
  Discard
end
frame
frame
frame
frame
frame
frame
