; A word game's results screen, the way its script works on texts, lists and numbers:
; the sentence the players typed is cut into words (the longest found, anagrams grouped by
; their sorted letters), the names they typed are tidied and the scores they typed read as
; numbers, and the score table is sorted best first with equal scores by name whatever its
; case (sortOn with a flag for each field), then written to the board with ranks and the
; scores in hexadecimal. Each step traces what it found.
movie version=8 rect=0,9400,0,3000 rate=12
background #1C2433

font 1 chars=" " device
fontinfo 1 "DejaVu Sans" chars=" "

; The board, filled from the variable the script sets.
edittext 2 bounds=0,9000,0,2600 readonly noselect multiline font=1 height=260 color=#F0E6C8FF var=board text=""
place2 1 id=2 translate=200,200

script
  ; The players' words: the sentence cut into words at blanks, the longest word found, and
  ; words that are anagrams of each other grouped by their sorted letters.
  ; var sentence = "Listen, the night owl is silent: a thing seen, then a wolf sat on the slow tail.";
  push "sentence"
  push "Listen, the night owl is silent: a thing seen, then a wolf sat on the slow tail."
  VarWrite
  ; var letters = "";
  push "letters"
  push ""
  VarWrite
  ; var i = 0;
  push "i"
  push int:0
  VarWrite
  ; while (i < sentence.length) { var c = sentence.charAt(i); if (c.toLowerCase() != c.toUpperCase() || c == " ") { letters = letters + c.toLowerCase(); } i = i + 1; }
  step1:
  push "i"
  VarRead
  push "sentence"
  VarRead
  push "length"
  MemberRead
  ValueLess
  BoolNot
  BranchIf step2
  push "c"
  push "i"
  VarRead
  push 1
  push "sentence"
  VarRead
  push "charAt"
  MethodCall
  VarWrite
  push 0
  push "c"
  VarRead
  push "toLowerCase"
  MethodCall
  push 0
  push "c"
  VarRead
  push "toUpperCase"
  MethodCall
  ValueEqual
BoolNot
  Dup
  BranchIf step3
  Discard
  push "c"
  VarRead
  push " "
  ValueEqual
  step3:
  BoolNot
  BranchIf step4
  push "letters"
  push "letters"
  VarRead
  push 0
  push "c"
  VarRead
  push "toLowerCase"
  MethodCall
  ValueAdd
  VarWrite
  step4:
  push "i"
  push "i"
  VarRead
  push int:1
  ValueAdd
  VarWrite
  Branch step1
  step2:
  ; var words = letters.split(" ");
  push "words"
  push " "
  push 1
  push "letters"
  VarRead
  push "split"
  MethodCall
  VarWrite
  ; trace("words " + words.length + ": " + words.slice(0, 4).join("/") + " ... " + words.slice(-2).join("/"));
  push "words "
  push "words"
  VarRead
  push "length"
  MemberRead
  ValueAdd
  push ": "
  ValueAdd
  push "/"
  push 1
  push int:4
  push int:0
  push 2
  push "words"
  VarRead
  push "slice"
  MethodCall
  push "join"
  MethodCall
  ValueAdd
  push " ... "
  ValueAdd
  push "/"
  push 1
  push 0
  push int:2
  NumSubtract
  push 1
  push "words"
  VarRead
  push "slice"
  MethodCall
  push "join"
  MethodCall
  ValueAdd
  TraceValue
  ; var longest = "";
  push "longest"
  push ""
  VarWrite
  ; i = 0;
  push "i"
  push int:0
  VarWrite
  ; while (i < words.length) { if (words[i].length > longest.length) { longest = words[i]; } i = i + 1; }
  step5:
  push "i"
  VarRead
  push "words"
  VarRead
  push "length"
  MemberRead
  ValueLess
  BoolNot
  BranchIf step6
  push "words"
  VarRead
  push "i"
  VarRead
  MemberRead
  push "length"
  MemberRead
  push "longest"
  VarRead
  push "length"
  MemberRead
  ValueGreater
  BoolNot
  BranchIf step7
  push "longest"
  push "words"
  VarRead
  push "i"
  VarRead
  MemberRead
  VarWrite
  step7:
  push "i"
  push "i"
  VarRead
  push int:1
  ValueAdd
  VarWrite
  Branch step5
  step6:
  ; trace("longest " + longest + " (" + longest.length + ") first at " + letters.indexOf(longest) + ", " + letters.split("the").length + " pieces around the");
  push "longest "
  push "longest"
  VarRead
  ValueAdd
  push " ("
  ValueAdd
  push "longest"
  VarRead
  push "length"
  MemberRead
  ValueAdd
  push ") first at "
  ValueAdd
  push "longest"
  VarRead
  push 1
  push "letters"
  VarRead
  push "indexOf"
  MethodCall
  ValueAdd
  push ", "
  ValueAdd
  push "the"
  push 1
  push "letters"
  VarRead
  push "split"
  MethodCall
  push "length"
  MemberRead
  ValueAdd
  push " pieces around the"
  ValueAdd
  TraceValue
  ; function sorted(w) { return w.split("").sort().join(""); }
  FuncDefine "sorted" "w"
    push ""
    push 1
    push 0
    push ""
    push 1
    push "w"
    VarRead
    push "split"
    MethodCall
    push "sort"
    MethodCall
    push "join"
    MethodCall
    FuncReturn
  end
  ; var groups = {};
  push "groups"
  push 0
  ObjectBuild
  VarWrite
  ; var keys = [];
  push "keys"
  push 0
  ArrayBuild
  VarWrite
  ; i = 0;
  push "i"
  push int:0
  VarWrite
  ; while (i < words.length) { var k = sorted(words[i]); if (groups[k] == undefined) { groups[k] = []; keys.push(k); } if (groups[k].join(" ").indexOf(words[i]) < 0) { groups[k].push(words[i]); } i = i + 1; }
  step8:
  push "i"
  VarRead
  push "words"
  VarRead
  push "length"
  MemberRead
  ValueLess
  BoolNot
  BranchIf step9
  push "k"
  push "words"
  VarRead
  push "i"
  VarRead
  MemberRead
  push 1 "sorted"
  FuncCall
  VarWrite
  push "groups"
  VarRead
  push "k"
  VarRead
  MemberRead
  push undefined
  ValueEqual
  BoolNot
  BranchIf step10
  push "groups"
  VarRead
  push "k"
  VarRead
  push 0
  ArrayBuild
  MemberWrite
  push "k"
  VarRead
  push 1
  push "keys"
  VarRead
  push "push"
  MethodCall
  Discard
  step10:
  push "words"
  VarRead
  push "i"
  VarRead
  MemberRead
  push 1
  push " "
  push 1
  push "groups"
  VarRead
  push "k"
  VarRead
  MemberRead
  push "join"
  MethodCall
  push "indexOf"
  MethodCall
  push int:0
  ValueLess
  BoolNot
  BranchIf step11
  push "words"
  VarRead
  push "i"
  VarRead
  MemberRead
  push 1
  push "groups"
  VarRead
  push "k"
  VarRead
  MemberRead
  push "push"
  MethodCall
  Discard
  step11:
  push "i"
  push "i"
  VarRead
  push int:1
  ValueAdd
  VarWrite
  Branch step8
  step9:
  ; keys.sort();
  push 0
  push "keys"
  VarRead
  push "sort"
  MethodCall
  Discard
  ; var found = [];
  push "found"
  push 0
  ArrayBuild
  VarWrite
  ; i = 0;
  push "i"
  push int:0
  VarWrite
  ; while (i < keys.length) { if (groups[keys[i]].length > 1) { found.push(groups[keys[i]].sort().join("=")); } i = i + 1; }
  step12:
  push "i"
  VarRead
  push "keys"
  VarRead
  push "length"
  MemberRead
  ValueLess
  BoolNot
  BranchIf step13
  push "groups"
  VarRead
  push "keys"
  VarRead
  push "i"
  VarRead
  MemberRead
  MemberRead
  push "length"
  MemberRead
  push int:1
  ValueGreater
  BoolNot
  BranchIf step14
  push "="
  push 1
  push 0
  push "groups"
  VarRead
  push "keys"
  VarRead
  push "i"
  VarRead
  MemberRead
  MemberRead
  push "sort"
  MethodCall
  push "join"
  MethodCall
  push 1
  push "found"
  VarRead
  push "push"
  MethodCall
  Discard
  step14:
  push "i"
  push "i"
  VarRead
  push int:1
  ValueAdd
  VarWrite
  Branch step12
  step13:
  ; trace("anagrams " + found.join(", "));
  push "anagrams "
  push ", "
  push 1
  push "found"
  VarRead
  push "join"
  MethodCall
  ValueAdd
  TraceValue

  ; The players: names as typed (blanks, any case, accents) tidied to a capital and small
  ; letters; the scores as typed read as numbers (blanks before, hexadecimal, a fraction;
  ; what is no number scores 0).
  ; function tidy(s) { while (s.charAt(0) == " ") { s = s.substr(1); } while (s.charAt(s.length - 1) == " ") { s = s.slice(0, -1); } return s.charAt(0).toUpperCase() + s.substring(1).toLowerCase(); }
  FuncDefine "tidy" "s"
    step15:
    push int:0
    push 1
    push "s"
    VarRead
    push "charAt"
    MethodCall
    push " "
    ValueEqual
    BoolNot
    BranchIf step16
    push "s"
    push int:1
    push 1
    push "s"
    VarRead
    push "substr"
    MethodCall
    VarWrite
    Branch step15
    step16:
    step17:
    push "s"
    VarRead
    push "length"
    MemberRead
    push int:1
    NumSubtract
    push 1
    push "s"
    VarRead
    push "charAt"
    MethodCall
    push " "
    ValueEqual
    BoolNot
    BranchIf step18
    push "s"
    push 0
    push int:1
    NumSubtract
    push int:0
    push 2
    push "s"
    VarRead
    push "slice"
    MethodCall
    VarWrite
    Branch step17
    step18:
    push 0
    push int:0
    push 1
    push "s"
    VarRead
    push "charAt"
    MethodCall
    push "toUpperCase"
    MethodCall
    push 0
    push int:1
    push 1
    push "s"
    VarRead
    push "substring"
    MethodCall
    push "toLowerCase"
    MethodCall
    ValueAdd
    FuncReturn
  end
  ; function points(s) { var n = Number(s); if (isNaN(n)) { n = parseFloat(s); } if (isNaN(n)) { n = 0; } return n; }
  FuncDefine "points" "s"
    push "n"
    push "s"
    VarRead
    push 1 "Number"
    FuncCall
    LocalWrite
    push "n"
    VarRead
    push 1 "isNaN"
    FuncCall
    BoolNot
    BranchIf step19
    push "n"
    push "s"
    VarRead
    push 1 "parseFloat"
    FuncCall
    VarWrite
    step19:
    push "n"
    VarRead
    push 1 "isNaN"
    FuncCall
    BoolNot
    BranchIf step20
    push "n"
    push int:0
    VarWrite
    step20:
    push "n"
    VarRead
    FuncReturn
  end
  ; var typed = ["  aDA ", "120", "zoë", " 95", "BRAM", "0x60", "élodie", "96.5", "cy", "12 points", "bram", "95"];
  push "typed"
  push "95"
  push "bram"
  push "12 points"
  push "cy"
  push "96.5"
  push "\xC3\xA9lodie"
  push "0x60"
  push "BRAM"
  push " 95"
  push "zo\xC3\xAB"
  push "120"
  push "  aDA "
  push 12
  ArrayBuild
  VarWrite
  ; var players = [];
  push "players"
  push 0
  ArrayBuild
  VarWrite
  ; i = 0;
  push "i"
  push int:0
  VarWrite
  ; while (i < typed.length) { players.push({name: tidy(typed[i]), score: points(typed[i + 1])}); i = i + 2; }
  step21:
  push "i"
  VarRead
  push "typed"
  VarRead
  push "length"
  MemberRead
  ValueLess
  BoolNot
  BranchIf step22
  push "name"
  push "typed"
  VarRead
  push "i"
  VarRead
  MemberRead
  push 1 "tidy"
  FuncCall
  push "score"
  push "typed"
  VarRead
  push "i"
  VarRead
  push int:1
  ValueAdd
  MemberRead
  push 1 "points"
  FuncCall
  push 2
  ObjectBuild
  push 1
  push "players"
  VarRead
  push "push"
  MethodCall
  Discard
  push "i"
  push "i"
  VarRead
  push int:2
  ValueAdd
  VarWrite
  Branch step21
  step22:
  ; function show(list) { var out = []; var j = 0; while (j < list.length) { out.push(list[j].name + " " + list[j].score); j = j + 1; } return out.join(", "); }
  FuncDefine "show" "list"
    push "out"
    push 0
    ArrayBuild
    LocalWrite
    push "j"
    push int:0
    LocalWrite
    step23:
    push "j"
    VarRead
    push "list"
    VarRead
    push "length"
    MemberRead
    ValueLess
    BoolNot
    BranchIf step24
    push "list"
    VarRead
    push "j"
    VarRead
    MemberRead
    push "name"
    MemberRead
    push " "
    ValueAdd
    push "list"
    VarRead
    push "j"
    VarRead
    MemberRead
    push "score"
    MemberRead
    ValueAdd
    push 1
    push "out"
    VarRead
    push "push"
    MethodCall
    Discard
    push "j"
    push "j"
    VarRead
    push int:1
    ValueAdd
    VarWrite
    Branch step23
    step24:
    push ", "
    push 1
    push "out"
    VarRead
    push "join"
    MethodCall
    FuncReturn
  end
  ; trace("typed " + show(players));
  push "typed "
  push "players"
  VarRead
  push 1 "show"
  FuncCall
  ValueAdd
  TraceValue

  ; The table: best score first, equal scores by name whatever its case; the order the
  ; players signed in is kept aside as indexes; a name taken twice is found.
  ; var signedIn = players.sortOn("name", Array.CASEINSENSITIVE | Array.RETURNINDEXEDARRAY);
  push "signedIn"
  push "Array"
  VarRead
  push "CASEINSENSITIVE"
  MemberRead
  push "Array"
  VarRead
  push "RETURNINDEXEDARRAY"
  MemberRead
  OrBits
  push "name"
  push 2
  push "players"
  VarRead
  push "sortOn"
  MethodCall
  VarWrite
  ; trace("by name, as indexes " + signedIn);
  push "by name, as indexes "
  push "signedIn"
  VarRead
  ValueAdd
  TraceValue
  ; players.sortOn(["score", "name"], [Array.NUMERIC | Array.DESCENDING, Array.CASEINSENSITIVE]);
  push "Array"
  VarRead
  push "CASEINSENSITIVE"
  MemberRead
  push "Array"
  VarRead
  push "NUMERIC"
  MemberRead
  push "Array"
  VarRead
  push "DESCENDING"
  MemberRead
  OrBits
  push 2
  ArrayBuild
  push "name"
  push "score"
  push 2
  ArrayBuild
  push 2
  push "players"
  VarRead
  push "sortOn"
  MethodCall
  Discard
  ; trace("table " + show(players));
  push "table "
  push "players"
  VarRead
  push 1 "show"
  FuncCall
  ValueAdd
  TraceValue
  ; var names = [];
  push "names"
  push 0
  ArrayBuild
  VarWrite
  ; i = 0;
  push "i"
  push int:0
  VarWrite
  ; while (i < players.length) { names.push(players[i].name.toLowerCase()); i = i + 1; }
  step25:
  push "i"
  VarRead
  push "players"
  VarRead
  push "length"
  MemberRead
  ValueLess
  BoolNot
  BranchIf step26
  push 0
  push "players"
  VarRead
  push "i"
  VarRead
  MemberRead
  push "name"
  MemberRead
  push "toLowerCase"
  MethodCall
  push 1
  push "names"
  VarRead
  push "push"
  MethodCall
  Discard
  push "i"
  push "i"
  VarRead
  push int:1
  ValueAdd
  VarWrite
  Branch step25
  step26:
  ; trace("names unique " + (names.sort(Array.UNIQUESORT) != 0) + ", text order " + [10, 9, 100].sort() + ", numbers " + [10, 9, 100].sort(Array.NUMERIC));
  push "names unique "
  push "Array"
  VarRead
  push "UNIQUESORT"
  MemberRead
  push 1
  push "names"
  VarRead
  push "sort"
  MethodCall
  push int:0
  ValueEqual
BoolNot
  ValueAdd
  push ", text order "
  ValueAdd
  push 0
  push int:100
  push int:9
  push int:10
  push 3
  ArrayBuild
  push "sort"
  MethodCall
  ValueAdd
  push ", numbers "
  ValueAdd
  push "Array"
  VarRead
  push "NUMERIC"
  MemberRead
  push 1
  push int:100
  push int:9
  push int:10
  push 3
  ArrayBuild
  push "sort"
  MethodCall
  ValueAdd
  TraceValue

  ; The board: the top four with their ranks, the scores in hexadecimal and in two's
  ; binary for the fun of it, and what the average comes to.
  ; var top = players.slice(0, 4);
  push "top"
  push int:4
  push int:0
  push 2
  push "players"
  VarRead
  push "slice"
  MethodCall
  VarWrite
  ; var dropped = players.splice(4, 2, {name: "(two more)", score: 0});
  push "dropped"
  push "name"
  push "(two more)"
  push "score"
  push int:0
  push 2
  ObjectBuild
  push int:2
  push int:4
  push 3
  push "players"
  VarRead
  push "splice"
  MethodCall
  VarWrite
  ; var board = "";
  push "board"
  push ""
  VarWrite
  ; var total = 0;
  push "total"
  push int:0
  VarWrite
  ; i = 0;
  push "i"
  push int:0
  VarWrite
  ; while (i < top.length) { total = total + top[i].score; board = board + (i + 1) + ". " + top[i].name + "  " + top[i].score + "  (0x" + Math.floor(top[i].score).toString(16).toUpperCase() + ")\n"; i = i + 1; }
  step27:
  push "i"
  VarRead
  push "top"
  VarRead
  push "length"
  MemberRead
  ValueLess
  BoolNot
  BranchIf step28
  push "total"
  push "total"
  VarRead
  push "top"
  VarRead
  push "i"
  VarRead
  MemberRead
  push "score"
  MemberRead
  ValueAdd
  VarWrite
  push "board"
  push "board"
  VarRead
  push "i"
  VarRead
  push int:1
  ValueAdd
  ValueAdd
  push ". "
  ValueAdd
  push "top"
  VarRead
  push "i"
  VarRead
  MemberRead
  push "name"
  MemberRead
  ValueAdd
  push "  "
  ValueAdd
  push "top"
  VarRead
  push "i"
  VarRead
  MemberRead
  push "score"
  MemberRead
  ValueAdd
  push "  (0x"
  ValueAdd
  push 0
  push int:16
  push 1
  push "top"
  VarRead
  push "i"
  VarRead
  MemberRead
  push "score"
  MemberRead
  push 1
  push "Math"
  VarRead
  push "floor"
  MethodCall
  push "toString"
  MethodCall
  push "toUpperCase"
  MethodCall
  ValueAdd
  push ")\x0A"
  ValueAdd
  VarWrite
  push "i"
  push "i"
  VarRead
  push int:1
  ValueAdd
  VarWrite
  Branch step27
  step28:
  ; board = board + "average " + total / top.length + ", a third of it " + total / top.length / 3 + "\n";
  push "board"
  push "board"
  VarRead
  push "average "
  ValueAdd
  push "total"
  VarRead
  push "top"
  VarRead
  push "length"
  MemberRead
  NumDivide
  ValueAdd
  push ", a third of it "
  ValueAdd
  push "total"
  VarRead
  push "top"
  VarRead
  push "length"
  MemberRead
  NumDivide
  push int:3
  NumDivide
  ValueAdd
  push "\x0A"
  ValueAdd
  VarWrite
  ; board = board + "dropped " + show(dropped) + "; left " + players.length + "\n";
  push "board"
  push "board"
  VarRead
  push "dropped "
  ValueAdd
  push "dropped"
  VarRead
  push 1 "show"
  FuncCall
  ValueAdd
  push "; left "
  ValueAdd
  push "players"
  VarRead
  push "length"
  MemberRead
  ValueAdd
  push "\x0A"
  ValueAdd
  VarWrite
  ; board = board + String.fromCharCode(9733, 32, 72, 105, 33) + " " + "score".concat(":", 7, "/", 0.1 + 0.2) + " " + (1e21).toString() + " " + (255).toString(2);
  push "board"
  push "board"
  VarRead
  push int:33
  push int:105
  push int:72
  push int:32
  push int:9733
  push 5
  push "String"
  VarRead
  push "fromCharCode"
  MethodCall
  ValueAdd
  push " "
  ValueAdd
  push double:0.1
  push double:0.2
  ValueAdd
  push "/"
  push int:7
  push ":"
  push 4
  push "score"
  push "concat"
  MethodCall
  ValueAdd
  push " "
  ValueAdd
  push 0
  push double:1e21
  push "toString"
  MethodCall
  ValueAdd
  push " "
  ValueAdd
  push int:2
  push 1
  push int:255
  push "toString"
  MethodCall
  ValueAdd
  VarWrite
  ; trace(board);
  push "board"
  VarRead
  TraceValue
  ClipStop
end
frame
